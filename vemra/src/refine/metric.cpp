/*
 * Defines the size queries every metric shares. A segment, triangle or tetrahedron gets the mean
 * of the point sizes at its vertices, and checked_size() rejects any point size that is not a
 * positive, finite number.
 */
#include <vemra/remeshing/metric.h>

#include <cmath>
#include <sstream>

namespace vemra {
namespace {

// Sizes 1 and 3 at a segment's ends give 2.
template <index_t D, typename Element>
double mean_over_vertices(const MetricBase<D>& metric, const Element& element) {
  double sum = 0.0;
  for (const auto& vertex : element.vertices()) sum += metric.point_metric(vertex.get());
  return sum / static_cast<double>(element.vertices().size());
}

}  // namespace

template <index_t D>
MetricBase<D>::~MetricBase() = default;

template <index_t D>
double MetricBase<D>::segment_metric(const Segment<D>& segment) const {
  return mean_over_vertices(*this, segment);
}

template <index_t D>
double MetricBase<D>::triangle_metric(const Triangle<D>& triangle) const {
  return mean_over_vertices(*this, triangle);
}

template <index_t D>
Metric<D>::~Metric() = default;

Metric<3>::~Metric() = default;

double Metric<3>::tetra_metric(const Tetra& tetra) const {
  return mean_over_vertices(*this, tetra);
}

template <index_t D>
double checked_size(const MetricBase<D>& metric, const Point<D>& point) {
  const double size = metric.point_metric(point);
  // A NaN fails both tests and throws too. Seventeen digits print the size and point precisely
  // enough to reproduce them.
  if (size > 0 && std::isfinite(size)) return size;
  std::ostringstream message;
  message.precision(17);
  message << "The metric gives a size of " << size << " at " << point
          << ": a size must be a positive, finite number";
  throw InvalidSizeError{message.str()};
}

template class MetricBase<2>;
template class MetricBase<3>;
template class Metric<2>;
template double checked_size(const MetricBase<2>&, const Point<2>&);
template double checked_size(const MetricBase<3>&, const Point<3>&);

}  // namespace vemra
