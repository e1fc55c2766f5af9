#pragma once

// The pieces a remeshing works on: each surface of a 3-D model cut along the creases that
// part it into regions, each region a piece remeshed on its own (everything else one
// piece), with the line edges and line vertices each piece holds, in its own numbers.
// The chains of parting creases become lines of the line set.

#include <functional>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <karvel/mesh/triangulated_surface.h>
#include <karvel/model/brep.h>
#include <karvel/model/section.h>
#include <vemra/remeshing/model_kind.h>

#include "closest_point.h"
#include "crease_cut.h"
#include "line_set.h"
#include "surface_pieces.h"
#include "surface_remesher.h"

namespace vemra::isotropic_remeshing {

template <typename Model>
class PieceSet {
  static constexpr index_t D = ModelKind<Model>::dimension;

 public:
  // A region of a surface between the creases that part it, remeshed on its own; the
  // line edges and line vertices it holds, in its own vertex numbers.
  struct Piece {
    index_t surface;
    PieceMesh mesh;
    struct LineEdge {
      index_t from, to, line, k;  // edge k of the line, from `from` to `to`
    };
    std::vector<LineEdge> line_edges;
    struct LineVertex {
      index_t vertex, line, k;  // vertex k of the line
    };
    std::vector<LineVertex> line_vertices;
    std::vector<index_t> fixed_vertices;  // where its surface touches itself
    bool live{true};  // false once its surface is remeshed as one piece instead
  };

  // Cuts every surface at its creases at the size (adding its parting creases to
  // `lines`) and makes its pieces. Throws karvel::KarvelException for a model line that
  // a surface it bounds does not hold, and what `size` throws.
  PieceSet(const Model& input, LineSet<Model>& lines, double feature_angle,
           std::function<double(const Vec3&)> size);

  index_t size() const { return static_cast<index_t>(pieces_.size()); }
  const Piece& operator[](index_t p) const { return pieces_[p]; }
  index_t nb_surfaces() const { return static_cast<index_t>(surfaces_.size()); }
  const karvel::Surface<D>& surface(index_t s) const { return *surfaces_[s]; }
  const std::vector<index_t>& of_surface(index_t s) const { return surface_pieces_[s]; }
  const std::vector<index_t>& of_line(index_t l) const { return line_pieces_[l]; }
  // The whole input of a surface of several pieces, for what lies beneath; else none.
  const ClosestPoint* whole(index_t s) const {
    return whole_.empty() ? nullptr : whole_[s].get();
  }
  // A surface's vertices where it touches itself, increasing: they stay, and each point
  // of them stays one unique vertex.
  const std::vector<index_t>& pinched(index_t s) const { return pinched_[s]; }
  index_t unique_of(index_t s, index_t vertex) const;

  // A piece's input: its triangles (a neighbour in another piece is across its border),
  // the edges of lines it holds with the lines' new vertices, and its line vertices.
  SurfaceInput input_of(index_t p) const;
  // Makes surface s one piece, its pieces no longer live: where they clashed beyond
  // mending. Returns the new piece.
  index_t make_whole(index_t s);

 private:
  // A surface's points, triangles and neighbours, in the remesher's terms.
  struct SurfaceArrays {
    std::vector<Vec3> points;
    std::vector<std::array<index_t, 3>> triangles, beside;
    std::vector<index_t> pinched;  // where it touches itself
  };
  using OnLines =
      absl::flat_hash_map<index_t, absl::InlinedVector<std::pair<index_t, index_t>, 2>>;
  const karvel::TriangulatedSurface<D>& triangulated(index_t s) const;
  SurfaceArrays arrays_of(index_t s) const;
  void cut_surfaces();
  CreaseCut cut(index_t s, const SurfaceArrays& arrays, const OnLines& on_lines) const;
  std::vector<Piece> make_pieces(index_t s, const SurfaceArrays& arrays,
                                 std::vector<std::vector<index_t>> regions,
                                 index_t first_crease, index_t end_crease) const;
  void add_piece(Piece piece);

  const Model& input_;
  LineSet<Model>& lines_;
  double feature_angle_;  // radians
  std::function<double(const Vec3&)> size_;
  std::vector<const karvel::Surface<D>*> surfaces_;
  std::vector<Piece> pieces_;
  std::vector<std::unique_ptr<ClosestPoint>> whole_;  // by surface of several pieces
  std::vector<std::vector<index_t>> surface_pieces_;  // each surface's, in order
  std::vector<std::vector<index_t>> line_pieces_;     // the pieces that hold each line
  std::vector<std::vector<index_t>> pinched_;         // by surface
};

}  // namespace vemra::isotropic_remeshing
