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
  void cut(const std::vector<Cut>& cuts);
  double point_metric(const Point<3>& point) const override;

 private:
  using CellKey = std::array<std::int64_t, 3>;
  CellKey cell_of(const isotropic_remeshing::Vec3& point) const;

  const Metric<3>& sizes_;
  double cell_{0};  // set by the first cuts
  std::vector<Cut> cuts_;
  // The cuts that reach into each cell.
  absl::flat_hash_map<CellKey, std::vector<std::uint32_t>> cells_;
};

}  // namespace vemra
