#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <vemra/remeshing/metric.h>

namespace vemra {

struct MeshFigures {
  index_t surfaces;
  index_t lines;
  index_t triangles;
  index_t model_vertices;
  double min_angle;  // degrees, over every triangle; 180 when there is none
};

template <typename Model>
MeshFigures measure(const Model& model);

// The figures of a refined model and, in the same pass, the largest ratio over every
// triangle of its longest edge to twice the size at that edge's midpoint: at most 1 once
// the refinement has done its job. Evaluated in parallel. Throws InvalidSizeError as
// shape() does.
template <typename Model, index_t D>
std::pair<MeshFigures, double> measure_refined(const Model& model,
                                               const Metric<D>& metric);

// How a mesh will be made: by refining (edges end between h and 2h, about 1.4 h; no
// triangle goes) or by remeshing (edges about h, finer or coarser than the input).
enum class Meshing { refine, remesh };

// A rough count of the triangles that meshing `model` to `metric` will give, from each
// triangle's area and the size at its centroid. Throws InvalidSizeError as shape() does.
template <typename Model, index_t D>
double estimate_triangles(const Model& model, const Metric<D>& metric, Meshing meshing);

// What fits in half of this machine's memory at the peak bytes per output triangle of a
// refinement (the model, the queue, the writers' numbering): a default limit.
double default_max_triangles();

// The smallest, the 1 % quantile and the median of some values.
struct Spread {
  double smallest;
  double q01;
  double median;
};
// Counts of values in equal bins from `low` to `high`; a value past `high` counts in the
// last bin.
struct Histogram {
  double low{0}, high{0};
  std::vector<std::uint64_t> counts;
};
// Each triangle's smallest angle (degrees), spread over the triangles, and the largest
// angle of any triangle; every edge's length over the size at its midpoint. With their
// histograms: the smallest angles from 0 to 60 degrees in 30 bins, the lengths from 0 to
// 3 in 30.
struct Shape {
  Spread smallest_angle;
  double largest_angle;
  Spread lengths;
  Histogram smallest_angles, edge_lengths;
};
// Throws InvalidSizeError where the size is not a positive, finite number.
template <typename Model, index_t D>
Shape shape(const Model& model, const Metric<D>& metric);

// How far apart two models' surfaces lie, both ways: from a sampling of `output`'s
// surfaces to the nearest point of `input`'s, and from a sampling of `input`'s to
// `output`'s. A sampling is every vertex and, on each triangle, a grid about as fine as
// the other model's mean edge (its centroid where that is coarser). In the models'
// units; zeros where neither model has a triangle. Throws std::invalid_argument where
// one has and the other has not.
struct OneWayDistance {
  double max{0};
  double mean{0};
};
struct SurfaceDistance {
  OneWayDistance output_to_input, input_to_output;
};
template <typename Model>
SurfaceDistance surface_distance(const Model& input, const Model& output);

}  // namespace vemra
