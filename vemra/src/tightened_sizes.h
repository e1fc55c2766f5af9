#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <vemra/remeshing/metric.h>

#include "remesh/vec3.h"

namespace vemra {

// A size field lowered around given points: where a remeshing came out farther from its
// input than a tolerance, the sizes there are cut for the next one. Within `radius` of a
// centre the sizes are `factor` times the field's, easing back to the field's at twice
// the radius; where cuts overlap, the deepest holds. Thread-safe to read; `sizes` must
// outlive it.
class TightenedSizes final : public Metric<3> {
 public:
  struct Cut {
    isotropic_remeshing::Vec3 centre;
    double radius;
    double factor;
  };
  explicit TightenedSizes(const Metric<3>& sizes) : sizes_{sizes} {}
  // The factor the cuts so far give at `point` (1: none).
  double factor(const isotropic_remeshing::Vec3& point) const;
  // REQUIRES: each radius positive and finite, each factor in (0, 1].
  void cut(const std::vector<Cut>& cuts);
  double point_metric(const Point<3>& point) const override;

 private:
  // A cut of radius in [2^level, 2^(level + 1)) is filed in the cells of its level,
  // 2^(level + 2) wide, that its reach (twice the radius) meets: 8 at most, whatever
  // the radii.
  using CellKey = std::array<std::int64_t, 4>;  // level, then the cell's place
  static CellKey cell_of(int level, const isotropic_remeshing::Vec3& point);

  const Metric<3>& sizes_;
  std::vector<Cut> cuts_;
  std::vector<int> levels_;  // those that hold a cut, ascending
  absl::flat_hash_map<CellKey, std::vector<std::uint32_t>> cells_;
};

}  // namespace vemra
