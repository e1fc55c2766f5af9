#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <karvel/model/brep.h>
#include <vemra/remeshing/metric.h>

namespace vemra {

// A size field that keeps a remeshed surface within `tolerance` of the input: at each
// point, the smaller of `metric`'s size and the size at which the remesher's triangles
// stay within the tolerance of the input where it bends, estimated at the input's
// vertices from the turn between its triangles' normals (each averaged over its
// neighbours, so that a scan's noise is not taken for a bend), from the fold between
// single facets where the size is finer than they are (a triangle across the fold cuts
// below it: noise higher than the tolerance is followed), from how far its facets
// tilt around each vertex (which a triangle over it cuts below) and along its curves
// (borders, lines and creases, which the remesher follows), both as curvature spanned
// by many facets and as single folds within one; creases themselves (edges sharper than
// `feature_angle`, degrees) are no bends. These sizes grow away from a bend by at most
// half the distance (else an edge whose middle lies on flat ground would reach over
// it). With a `gradation`, the metric's sizes at the input's vertices join them, and
// every size is lowered to what a neighbour along the input's edges allows,
// h(x) <= h(y) + (gradation - 1) |x - y|: neighbouring sizes differ by at most a factor
// `gradation` per their own length, so that tolerance sizes grade into the metric's.
// Between the input's vertices the sizes are interpolated on a grid about as fine as the
// input's edges. Tolerance and gradation may each be 0 (off). Thread-safe; `metric` must
// outlive it. Throws std::invalid_argument for a tolerance that is negative or not
// finite, or under 16 steps between doubles at the model's largest coordinate (where
// the remesher's vertices land only to a few such steps), a gradation neither 0 nor a
// finite factor above 1, or a feature angle outside (0, 180), and InvalidSizeError as the
// metric does at the input's vertices. The remesher, given one (by
// RemeshOptions::tolerance or as its metric), also measures its output against the input
// and remeshes again with smaller sizes where it came close.
class ToleranceMetric final : public Metric<3> {
 public:
  ToleranceMetric(const karvel::BRep& input, const Metric<3>& metric, double tolerance,
                  double gradation, double feature_angle);
  double point_metric(const Point<3>& point) const override;
  double tolerance() const { return tolerance_; }

 private:
  using CellKey = std::uint64_t;
  static constexpr CellKey no_cell = ~CellKey{0};
  CellKey cell_key(double x, double y, double z) const;

  const Metric<3>& metric_;
  double tolerance_;
  double cell_{1};
  double origin_[3]{0, 0, 0};
  // For each cell of a grid about as fine as the input's edges near the input, the
  // sizes at its eight corners (infinite: no limit there).
  absl::flat_hash_map<CellKey, std::array<double, 8>> corners_;
};

}  // namespace vemra
