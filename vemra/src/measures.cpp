/*
 * Computes figures over a model's triangulated surfaces: counts and the smallest angle, and
 * optionally the largest ratio of a longest edge to twice the metric's size at its midpoint. It
 * also estimates how many triangles a metric asks for, and gives angle and edge-length spreads
 * with histograms. measure() and measure_refined() share one parallel pass per mesh through
 * triangle_figures(). shape() fills flat per-triangle arrays side by side, then reduces them with
 * spread() and fixed bins. Every size goes through checked_size(), so a non-positive or non-finite
 * size throws InvalidSizeError from any of them.
 */
#include <vemra/measures.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <karvel/basic/trivial_vector.h>
#include <karvel/geometry/mensuration.h>
#include <karvel/mesh/triangulated_surface.h>
#include <karvel/model/brep.h>
#include <karvel/model/section.h>

#include "triangulated_meshes.h"

namespace vemra {
namespace {

// What the figures need of one triangle, from its three squared edge lengths: the
// cosine of its smallest angle (the one opposite its shortest edge), the squared length
// of its longest edge (the lowest local index on a tie, as the refinement picks it) and
// that edge's midpoint.
template <index_t D>
struct TriangleFigures {
  double smallest_angle_cosine;
  double longest;
  karvel::Point<D> middle;
};

// Edge i runs from vertex i to vertex i + 1, so the angle opposite the shortest edge s sits at
// vertex s + 2, between edges s + 1 and s + 2. The law of cosines is used on squared lengths,
// hence the square root of their product. Right isosceles, squared 1, 1, 2: min_element takes the
// first 1, giving (1 + 2 - 1) / (2 sqrt 2) = 0.707, which is 45 degrees. A zero-length edge makes
// the denominator 0 and the cosine 1, an angle of 0.
template <index_t D>
TriangleFigures<D> triangle_figures(const karvel::TriangulatedSurface<D>& mesh,
                                    index_t triangle) {
  const auto v = mesh.triangle_vertices(triangle);
  const std::array<const karvel::Point<D>*, 3> p{&mesh.point(v[0]), &mesh.point(v[1]),
                                                 &mesh.point(v[2])};
  std::array<double, 3> squared;
  for (int i = 0; i < 3; ++i) {
    squared[i] = karvel::point_point_squared_distance<D>(*p[i], *p[(i + 1) % 3]);
  }
  const int shortest =
      int(std::min_element(squared.begin(), squared.end()) - squared.begin());
  const int longest =
      int(std::max_element(squared.begin(), squared.end()) - squared.begin());
  const double a = squared[(shortest + 1) % 3];
  const double b = squared[(shortest + 2) % 3];
  const double denominator = 2 * std::sqrt(a * b);
  // The clamp keeps rounding from pushing the cosine outside [-1, 1], where std::acos would give
  // NaN.
  return {denominator > 0
              ? std::clamp((a + b - squared[shortest]) / denominator, -1.0, 1.0)
              : 1.0,
          squared[longest], karvel::midpoint<D>(*p[longest], *p[(longest + 1) % 3])};
}

// Prefetching stays inside one blocked range, so the last 16 triangles of each range are measured
// without it.
constexpr index_t prefetch_distance = 16;

// The figures and, given a metric, the largest ratio of a longest edge to twice the size
// at its midpoint: one pass over the triangles, each read once for both.
template <typename Model, index_t D>
std::pair<MeshFigures, double> measure_pass(const Model& model, const Metric<D>* metric) {
  MeshFigures figures{model.nb_surfaces(), model.nb_lines(), 0,
                      model.nb_unique_vertices(), 180};
  // The reduction's value is the largest smallest-angle cosine (the sharpest triangle) and the
  // largest edge ratio. The identity values -1 and 0 lose to any real triangle, and of() is
  // associative and commutative, as tbb::parallel_reduce needs.
  struct Largest {
    double cosine = -1;
    double ratio = 0;
    static Largest of(const Largest& a, const Largest& b) {
      return {std::max(a.cosine, b.cosine), std::max(a.ratio, b.ratio)};
    }
  };
  Largest largest;
  bool any = false;
  for_each_mesh(model, [&](const auto& mesh) {
    figures.triangles += mesh.nb_polygons();
    if (mesh.nb_polygons() == 0) return;
    any = true;
    largest = Largest::of(
        largest,
        tbb::parallel_reduce(
            tbb::blocked_range<index_t>{0, mesh.nb_polygons()}, Largest{},
            [&mesh, metric](const tbb::blocked_range<index_t>& range, Largest found) {
              for (index_t t = range.begin(); t != range.end(); ++t) {
                // The points of a refined mesh lie scattered: ask for those of a
                // triangle further on while this one is measured.
                if (t + prefetch_distance < range.end()) {
                  for (const index_t v : mesh.triangle_vertices(t + prefetch_distance)) {
                    __builtin_prefetch(&mesh.point(v));
                  }
                }
                const auto triangle = triangle_figures(mesh, t);
                found.cosine = std::max(found.cosine, triangle.smallest_angle_cosine);
                if (!metric) continue;
                // A ratio above 1 means the longest edge exceeds twice the size: length 3 with
                // size 1 at its middle gives 1.5. Without a metric the ratio stays 0.
                found.ratio = std::max(found.ratio,
                                       std::sqrt(triangle.longest) /
                                           (2 * checked_size(*metric, triangle.middle)));
              }
              return found;
            },
            Largest::of));
  });
  // Only set when some mesh has a triangle; otherwise the minimum angle keeps its initial value.
  if (any) figures.min_angle = std::acos(largest.cosine) * 180 / M_PI;
  return {figures, largest.ratio};
}

}  // namespace

template <typename Model>
MeshFigures measure(const Model& model) {
  return measure_pass<Model, Model::dim>(model, nullptr).first;
}

template <typename Model, index_t D>
std::pair<MeshFigures, double> measure_refined(const Model& model,
                                               const Metric<D>& metric) {
  return measure_pass(model, &metric);
}

template <typename Model, index_t D>
double estimate_triangles(const Model& model, const Metric<D>& metric, Meshing meshing) {
  // Equilateral triangles of side edge * h.
  const double edge = meshing == Meshing::refine ? 1.4 : 1.0;
  const double per_area = 1.0 / (std::sqrt(3.0) / 4.0 * edge * edge);
  // Refining keeps every input triangle; remeshing may merge them.
  const double floor = meshing == Meshing::refine ? 1.0 : 0.0;
  double estimate = 0;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<D>& mesh) {
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      const auto triangle = mesh.triangle(t);
      const auto& v = triangle.vertices();
      const double size =
          checked_size(metric, (v[0].get() + v[1].get() + v[2].get()) * (1.0 / 3));
      const double area = karvel::triangle_area(triangle);
      estimate += std::max(floor, area / (size * size) * per_area);
    }
  });
  return estimate;
}

template MeshFigures measure(const karvel::BRep&);
template MeshFigures measure(const karvel::Section&);
template std::pair<MeshFigures, double> measure_refined(const karvel::BRep&,
                                                        const Metric<3>&);
template std::pair<MeshFigures, double> measure_refined(const karvel::Section&,
                                                        const Metric<2>&);
template double estimate_triangles(const karvel::BRep&, const Metric<3>&, Meshing);
template double estimate_triangles(const karvel::Section&, const Metric<2>&, Meshing);

namespace {

// Returns {smallest, 1st percentile, median}, each found by std::nth_element, which reorders
// `values` in place. With 250 values, the median is the element of rank 125 and the percentile the
// one of rank 2. Empty input gives three NaNs.
Spread spread(karvel::TrivialVector<double>& values) {
  if (values.empty()) return {NAN, NAN, NAN};
  const auto at = [&values](std::size_t k) {
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
  };
  const double median = at(values.size() / 2);
  const double q01 = at(values.size() / 100);
  return {*std::min_element(values.begin(), values.end()), q01, median};
}

}  // namespace

// 16 GiB of memory (17179869184 bytes) gives floor(107374182.4) = 107374182.
double default_max_triangles() {
  constexpr double bytes_per_triangle = 80;
  const double memory =
      double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGESIZE));
  return std::floor(memory / 2 / bytes_per_triangle);
}

template <typename Model, index_t D>
Shape shape(const Model& model, const Metric<D>& metric) {
  // Per triangle, the negated cosine of its smallest angle and the cosine of its largest;
  // three length ratios, NaN for the edges that another triangle gives: each edge once,
  // from its lower vertex, and a border edge from its one triangle.
  std::size_t triangles = 0;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<D>& mesh) {
    triangles += mesh.nb_polygons();
  });
  karvel::TrivialVector<double> smallest, largest, lengths;
  smallest.resize_for_overwrite(triangles);
  largest.resize_for_overwrite(triangles);
  lengths.resize_for_overwrite(3 * triangles);
  std::size_t first = 0;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<D>& mesh) {
    tbb::parallel_for(tbb::blocked_range<index_t>{0, mesh.nb_polygons()},
                      [&](const tbb::blocked_range<index_t>& range) {
                        for (index_t t = range.begin(); t != range.end(); ++t) {
                          const auto v = mesh.triangle_vertices(t);
                          const auto beside = mesh.triangle_adjacents(t);
                          double most = -1, least = 1;
                          for (int i = 0; i < 3; ++i) {
                            const auto& a = mesh.point(v[i]);
                            const auto& b = mesh.point(v[(i + 1) % 3]);
                            const auto& c = mesh.point(v[(i + 2) % 3]);
                            const double ab = karvel::point_point_distance<D>(a, b);
                            const double ac = karvel::point_point_distance<D>(a, c);
                            const double bc = karvel::point_point_distance<D>(b, c);
                            const double cosine = std::clamp(
                                (ab * ab + ac * ac - bc * bc) / (2 * ab * ac), -1.0, 1.0);
                            most = std::max(most, cosine);
                            least = std::min(least, cosine);
                            // A shared edge appears in its two triangles in opposite vertex
                            // orders, so only one of them sees v[i] < v[i + 1] and records it. A
                            // border edge has no second triangle and is recorded from its one
                            // triangle.
                            lengths[3 * (first + t) + std::size_t(i)] =
                                v[i] < v[(i + 1) % 3] || beside[i] == karvel::NO_ID
                                    ? ab / checked_size(metric, karvel::midpoint<D>(a, b))
                                    : NAN;
                          }
                          // Negating the largest cosine makes the smallest stored value the
                          // sharpest triangle, so spread()'s minimum and percentile are those of
                          // the smallest angles.
                          smallest[first + t] = -most;
                          largest[first + t] = least;
                        }
                      });
    first += std::size_t{mesh.nb_polygons()};
  });
  // Drops the NaN slots of edges left to the other triangle, so each edge's ratio is kept once.
  lengths.resize(static_cast<std::size_t>(
      std::remove_if(lengths.begin(), lengths.end(),
                     [](double ratio) { return std::isnan(ratio); }) -
      lengths.begin()));
  // One arc cosine for each of the figures, not for every triangle.
  Spread smallest_angle = spread(smallest);
  // acos(-value) turns the negated cosines back into degrees: -0.5 becomes 60.
  for (double* figure :
       {&smallest_angle.smallest, &smallest_angle.q01, &smallest_angle.median}) {
    *figure = std::acos(-*figure) * 180 / M_PI;
  }
  const double largest_angle =
      largest.empty()
          ? NAN
          : std::acos(*std::min_element(largest.begin(), largest.end())) * 180 / M_PI;
  // The histograms span 0 to 60 degrees for smallest angles and 0 to 3 for edge ratios, with 30
  // bins each.
  Shape result{smallest_angle, largest_angle, spread(lengths), {0, 60, {}}, {0, 3, {}}};
  constexpr std::size_t bins = 30;
  // The smallest angles by their negated cosines: bin k ends where the angle is
  // 60 (k + 1) / bins degrees.
  std::array<double, bins> ends{};
  // The bin ends are 2 degrees apart, given as negated cosines, which ascend as -cos grows over 0
  // to 60 degrees. For example, 45 degrees (-0.7071) lies between -cos 44 = -0.7193 and -cos 46 =
  // -0.6947, so lower_bound puts it in bin 22.
  for (std::size_t k = 0; k < bins; ++k) ends[k] = -std::cos((k + 1) * 2.0 * M_PI / 180);
  result.smallest_angles.counts.assign(bins, 0);
  for (const double value : smallest) {
    const auto k = static_cast<std::size_t>(
        std::lower_bound(ends.begin(), ends.end(), value) - ends.begin());
    ++result.smallest_angles.counts[std::min(k, bins - 1)];
  }
  result.edge_lengths.counts.assign(bins, 0);
  for (const double ratio : lengths) {
    // Bins are 0.1 wide in edge ratio: 1.25 goes to bin 12, and every ratio of 2.9 or more goes to
    // bin 29.
    const auto k = static_cast<std::size_t>(std::max(0.0, ratio * bins / 3));
    ++result.edge_lengths.counts[std::min(k, bins - 1)];
  }
  return result;
}

template Shape shape(const karvel::BRep&, const Metric<3>&);
template Shape shape(const karvel::Section&, const Metric<2>&);

}  // namespace vemra
