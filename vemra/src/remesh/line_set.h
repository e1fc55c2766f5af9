#pragma once

// The lines a remeshing resamples, numbered: first the model's, each chained from a
// corner and keeping its corners and the vertices where it turns sharply; then the
// creases that part a surface into pieces, lines of the remesher's own. Every surface
// that a line bounds takes its new vertices, bit for bit.

#include <functional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <karvel/model/brep.h>
#include <karvel/model/section.h>
#include <vemra/remeshing/model_kind.h>

#include "line_resampling.h"
#include "vec3.h"

namespace vemra::isotropic_remeshing {

template <typename Model>
class LineSet {
  static constexpr index_t D = ModelKind<Model>::dimension;

 public:
  struct Line {
    // A model line's input vertices in order, or those of a crease of surface
    // `crease_of` that parts two of its pieces (the surface's own vertex numbers).
    std::vector<index_t> chain;
    index_t crease_of{karvel::NO_ID};
    bool closed{false};
    // Read at the size only on a model line that bounds one surface and lies inside
    // none: a free border.
    TurnScale turn_scale{TurnScale::vertex};
    std::vector<Vec3> chain_points;
    std::vector<bool> kept;       // chain vertices that must stay
    std::vector<index_t> unique;  // input unique vertex of each chain vertex
    LinePoints points;            // the new vertices, once resampled
  };

  // The model's lines, chained. Throws karvel::KarvelException for a line that is not
  // one simple curve.
  LineSet(const Model& input, double feature_angle,
          std::function<double(const Vec3&)> size);

  index_t size() const { return static_cast<index_t>(lines_.size()); }
  index_t nb_model_lines() const { return static_cast<index_t>(model_lines_.size()); }
  Line& operator[](index_t l) { return lines_[l]; }
  const Line& operator[](index_t l) const { return lines_[l]; }
  const karvel::Line<D>& model_line(index_t l) const { return *model_lines_[l]; }
  index_t index_of(const karvel::uuid& model_line) const { return index_.at(model_line); }

  bool is_corner(index_t unique) const;
  // A line keeps the vertices where it turns by more than the feature angle
  // (sharp_turns()). Throws what the size throws.
  void keep_sharp_turns(Line& line) const;
  // A parting crease, after the lines there are.
  void add(Line line) { lines_.push_back(std::move(line)); }
  // Places line l's new vertices at the size, keeping its kept vertices.
  void resample(index_t l);

 private:
  void chain_model_line(index_t l);

  const Model& input_;
  double feature_angle_;  // radians
  std::function<double(const Vec3&)> size_;
  std::vector<const karvel::Line<D>*> model_lines_;
  absl::flat_hash_map<karvel::uuid, index_t> index_;
  std::vector<Line> lines_;
};

}  // namespace vemra::isotropic_remeshing
