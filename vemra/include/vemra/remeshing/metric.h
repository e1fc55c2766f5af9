#pragma once

#include <stdexcept>

#include <karvel/geometry/basic_objects.h>

namespace vemra {

using karvel::index_t;
using karvel::Point;
using karvel::Segment;
using karvel::Tetra;
using karvel::Triangle;

// The caller's size field: derive from Metric<D> and override point_metric(), which
// returns the target edge length at a point. It must be safe to call from several threads
// at once: the refinement evaluates it in parallel.
template <index_t D>
class MetricBase {
 public:
  virtual ~MetricBase();

  virtual double point_metric(const Point<D>& point) const = 0;

  // Means of point_metric over the element's vertices, in vertex order. Values are not
  // checked: NaN or negative sizes enter the mean as they are.
  double segment_metric(const Segment<D>& segment) const;
  double triangle_metric(const Triangle<D>& triangle) const;

  MetricBase() = default;
  MetricBase(const MetricBase&) = default;
  MetricBase& operator=(const MetricBase&) = default;
};

template <index_t D>
class Metric : public MetricBase<D> {
 public:
  Metric() = default;
  Metric(const Metric&) = default;
  Metric(Metric&&) = default;
  Metric& operator=(const Metric&) = default;
  Metric& operator=(Metric&&) = default;
  ~Metric() override;
};

template <>
class Metric<3> : public MetricBase<3> {
 public:
  Metric() = default;
  Metric(const Metric&) = default;
  Metric& operator=(const Metric&) = default;
  Metric& operator=(Metric&&) = default;
  ~Metric() override;

  double tetra_metric(const Tetra& tetra) const;
};

// A size field gave a size that is not a positive, finite number: refinement there would
// never end (zero, negative, NaN) or never start (infinite). what() names the point.
class InvalidSizeError : public std::domain_error {
 public:
  using std::domain_error::domain_error;
};

// metric.point_metric(point), checked: how refine() and remesh() read every size.
// Throws InvalidSizeError (naming `point`) for a size that is NaN, infinite, zero or
// negative, and what the metric throws. Thread-safe when the metric is.
template <index_t D>
double checked_size(const MetricBase<D>& metric, const Point<D>& point);

extern template class MetricBase<2>;
extern template class MetricBase<3>;
extern template class Metric<2>;
extern template double checked_size(const MetricBase<2>&, const Point<2>&);
extern template double checked_size(const MetricBase<3>&, const Point<3>&);

}  // namespace vemra
