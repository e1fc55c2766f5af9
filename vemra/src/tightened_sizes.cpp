/*
 * Scales a wrapped size field down near recorded cuts. cut appends each cut and files its index in
 * a hash of cells keyed by a level taken from its radius. factor looks up the point's single cell
 * at each stored level and keeps the smallest eased factor among the cuts filed there.
 * point_metric multiplies the wrapped size by that factor.
 */
#include "tightened_sizes.h"

#include <algorithm>
#include <cmath>

namespace vemra {

using isotropic_remeshing::norm;
using isotropic_remeshing::to_vec3;
using isotropic_remeshing::Vec3;
using isotropic_remeshing::operator-;

TightenedSizes::CellKey TightenedSizes::cell_of(int level, const Vec3& point) {
  const double width = std::ldexp(1.0, level + 2);
  // floor rather than truncation keeps small negative coordinates apart from positive ones: with
  // cells 4 wide, x = -0.5 lands in cell -1, not 0.
  return {level, static_cast<std::int64_t>(std::floor(point[0] / width)),
          static_cast<std::int64_t>(std::floor(point[1] / width)),
          static_cast<std::int64_t>(std::floor(point[2] / width))};
}

double TightenedSizes::factor(const Vec3& point) const {
  double deepest = 1;
  for (const int level : levels_) {
    const auto found = cells_.find(cell_of(level, point));
    if (found == cells_.end()) continue;
    for (const std::uint32_t i : found->second) {
      const Cut& cut = cuts_[i];
      const double apart = norm(point - cut.centre);
      if (apart >= 2 * cut.radius) continue;
      // Linear from the cut's factor at one radius to 1 at two radii: factor 0.5, radius 1 and
      // apart 1.5 give 0.75.
      const double eased = apart <= cut.radius
                               ? cut.factor
                               : cut.factor + (1 - cut.factor) * (apart / cut.radius - 1);
      deepest = std::min(deepest, eased);
    }
  }
  return deepest;
}

void TightenedSizes::cut(const std::vector<Cut>& cuts) {
  for (const Cut& c : cuts) {
    const auto index = static_cast<std::uint32_t>(cuts_.size());
    cuts_.push_back(c);
    // ilogb gives the binary exponent, so radius 3 gives level 1 and cells 8 wide.
    const int level = std::ilogb(c.radius);
    const auto at = std::lower_bound(levels_.begin(), levels_.end(), level);
    // Keeps levels_ sorted and free of duplicates, so factor probes each level once.
    if (at == levels_.end() || *at != level) levels_.insert(at, level);
    const double reach = 2 * c.radius;
    const auto low = cell_of(level, c.centre - Vec3{reach, reach, reach});
    const auto high = cell_of(
        level, Vec3{c.centre[0] + reach, c.centre[1] + reach, c.centre[2] + reach});
    for (auto i = low[1]; i <= high[1]; ++i) {
      for (auto j = low[2]; j <= high[2]; ++j) {
        for (auto k = low[3]; k <= high[3]; ++k)
          cells_[{level, i, j, k}].push_back(index);
      }
    }
  }
}

double TightenedSizes::point_metric(const Point<3>& point) const {
  const double size = sizes_.point_metric(point);
  // A size that is not a number stays one, for the caller's check to name.
  return cuts_.empty() ? size : size * factor(to_vec3(point));
}

}  // namespace vemra
