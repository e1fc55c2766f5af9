#include "tightened_sizes.h"

#include <algorithm>
#include <cmath>

namespace vemra {

using isotropic_remeshing::norm;
using isotropic_remeshing::to_vec3;
using isotropic_remeshing::Vec3;
using isotropic_remeshing::operator-;

TightenedSizes::CellKey TightenedSizes::cell_of(const Vec3& point) const {
  return {static_cast<std::int64_t>(std::floor(point[0] / cell_)),
          static_cast<std::int64_t>(std::floor(point[1] / cell_)),
          static_cast<std::int64_t>(std::floor(point[2] / cell_))};
}

double TightenedSizes::factor(const Vec3& point) const {
  if (cuts_.empty()) return 1;
  const auto found = cells_.find(cell_of(point));
  if (found == cells_.end()) return 1;
  double deepest = 1;
  for (const std::uint32_t i : found->second) {
    const Cut& cut = cuts_[i];
    const double apart = norm(point - cut.centre);
    if (apart >= 2 * cut.radius) continue;
    const double eased = apart <= cut.radius
                             ? cut.factor
                             : cut.factor + (1 - cut.factor) * (apart / cut.radius - 1);
    deepest = std::min(deepest, eased);
  }
  return deepest;
}

void TightenedSizes::cut(const std::vector<Cut>& cuts) {
  if (cuts.empty()) return;
  if (cells_.empty()) {
    // Cells about as wide as a typical cut's reach: few cells per cut, few cuts per cell.
    std::vector<double> radii;
    for (const Cut& c : cuts) radii.push_back(c.radius);
    std::nth_element(radii.begin(), radii.begin() + radii.size() / 2, radii.end());
    cell_ = 4 * radii[radii.size() / 2];
  }
  for (const Cut& c : cuts) {
    const auto index = static_cast<std::uint32_t>(cuts_.size());
    cuts_.push_back(c);
    const Vec3 reach{2 * c.radius, 2 * c.radius, 2 * c.radius};
    const auto low = cell_of(c.centre - reach);
    const Vec3 high_corner{c.centre[0] + reach[0], c.centre[1] + reach[1],
                           c.centre[2] + reach[2]};
    const auto high = cell_of(high_corner);
    for (auto i = low[0]; i <= high[0]; ++i) {
      for (auto j = low[1]; j <= high[1]; ++j) {
        for (auto k = low[2]; k <= high[2]; ++k) cells_[{i, j, k}].push_back(index);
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
