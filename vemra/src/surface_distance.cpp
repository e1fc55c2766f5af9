#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <karvel/model/brep.h>
#include <karvel/model/section.h>
#include <vemra/measures.h>

#include "remesh/closest_point.h"
#include "surface_distance.h"
#include "triangulated_meshes.h"

namespace vemra {
namespace {

using isotropic_remeshing::ClosestPoint;
using isotropic_remeshing::for_each_grid_point;
using isotropic_remeshing::grid_cells;
using isotropic_remeshing::norm;
using isotropic_remeshing::to_vec3;
using isotropic_remeshing::Vec3;
using isotropic_remeshing::operator+;
using isotropic_remeshing::operator-;
using isotropic_remeshing::operator*;

// Every triangle of a model's surfaces in one soup, for the nearest-point search.
template <typename Model>
ClosestPoint soup_of(const Model& model) {
  std::vector<Vec3> points;
  std::vector<std::array<index_t, 3>> triangles;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<Model::dim>& mesh) {
    const auto first = static_cast<index_t>(points.size());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v)
      points.push_back(to_vec3(mesh.point(v)));
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      const auto v = mesh.triangle_vertices(t);
      triangles.push_back({first + v[0], first + v[1], first + v[2]});
    }
  });
  std::vector<std::array<index_t, 3>> beside(
      triangles.size(), {karvel::NO_ID, karvel::NO_ID, karvel::NO_ID});
  return ClosestPoint{std::move(points), std::move(triangles), std::move(beside)};
}

// The largest and the mean distance from the points to the soup, and into `far` (if
// given) the points farther than `limit`, in the points' order. Blocks of points are
// measured side by side and added up in order: the same figures on any number of
// threads. Each block starts its search from the triangle nearest its last point.
OneWayDistance distance_to(const std::vector<Vec3>& points, const ClosestPoint& soup,
                           double limit, std::vector<FarPoint>* far) {
  constexpr std::size_t block = 1024;
  const std::size_t blocks = (points.size() + block - 1) / block;
  std::vector<OneWayDistance> parts(blocks);
  std::vector<std::vector<FarPoint>> far_parts(far ? blocks : 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>{0, blocks},
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t b = range.begin(); b != range.end(); ++b) {
                        index_t guess = karvel::NO_ID;
                        OneWayDistance& part = parts[b];
                        const std::size_t end = std::min(points.size(), (b + 1) * block);
                        for (std::size_t i = b * block; i < end; ++i) {
                          const auto hit = soup.nearest(points[i], guess);
                          guess = hit.triangle;
                          const double d = norm(hit.point - points[i]);
                          part.max = std::max(part.max, d);
                          part.mean += d;
                          if (far && d > limit) far_parts[b].push_back({points[i], d});
                        }
                      }
                    });
  OneWayDistance total;
  for (const auto& part : parts) {
    total.max = std::max(total.max, part.max);
    total.mean += part.mean;
  }
  if (!points.empty()) total.mean /= double(points.size());
  for (const auto& part : far_parts) far->insert(far->end(), part.begin(), part.end());
  return total;
}

template <typename Model>
std::vector<Vec3> vertices_of(const Model& model) {
  std::vector<Vec3> points;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<Model::dim>& mesh) {
    for (index_t v = 0; v < mesh.nb_vertices(); ++v)
      points.push_back(to_vec3(mesh.point(v)));
  });
  return points;
}

// The vertices of `model`'s surfaces and, on each triangle, the points of a grid of
// about `spacing` (the other model's edges) other than its corners, or its centroid
// where one cell covers it: the middle of a chord is where two surfaces part most, and a
// fine surface bends between a coarse one's vertices.
template <typename Model>
std::vector<Vec3> samples_of(const Model& model, double spacing) {
  std::vector<Vec3> points = vertices_of(model);
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<Model::dim>& mesh) {
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      const auto v = mesh.triangle_vertices(t);
      const Vec3 a = to_vec3(mesh.point(v[0])), b = to_vec3(mesh.point(v[1])),
                 c = to_vec3(mesh.point(v[2]));
      const int cells = grid_cells(a, b, c, spacing);
      if (cells == 1) {
        points.push_back((a + b + c) * (1.0 / 3));
        continue;
      }
      for_each_grid_point(a, b, c, cells,
                          [&](const Vec3& p, double, double) { points.push_back(p); });
    }
  });
  return points;
}

template <typename Model>
double mean_edge_length(const Model& model) {
  double total = 0;
  std::size_t edges = 0;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<Model::dim>& mesh) {
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      const auto v = mesh.triangle_vertices(t);
      for (int i = 0; i < 3; ++i) {
        total += norm(to_vec3(mesh.point(v[(i + 1) % 3])) - to_vec3(mesh.point(v[i])));
      }
      edges += 3;
    }
  });
  return edges == 0 ? 0 : total / double(edges);
}

template <typename Model>
bool has_triangles(const Model& model) {
  bool any = false;
  for_each_mesh(model, [&](const karvel::TriangulatedSurface<Model::dim>& mesh) {
    any = any || mesh.nb_polygons() > 0;
  });
  return any;
}

template <typename Model>
SurfaceDistance both_ways(const Model& input, const Model& output, double limit,
                          std::vector<FarPoint>* far) {
  SurfaceDistance distance;
  const bool input_has = has_triangles(input), output_has = has_triangles(output);
  if (input_has != output_has) {
    throw std::invalid_argument{
        std::string{"surface_distance: the "} + (input_has ? "output" : "input") +
        " has no triangle, the other has: no distance between them"};
  }
  if (!input_has) return distance;
  distance.output_to_input = distance_to(samples_of(output, mean_edge_length(input)),
                                         soup_of(input), limit, far);
  distance.input_to_output = distance_to(samples_of(input, mean_edge_length(output)),
                                         soup_of(output), limit, far);
  return distance;
}

}  // namespace

template <typename Model>
SurfaceDistance surface_distance(const Model& input, const Model& output) {
  return both_ways(input, output, 0, nullptr);
}

SurfaceDistance surface_distance(const karvel::BRep& input, const karvel::BRep& output,
                                 double limit, std::vector<FarPoint>& far) {
  return both_ways(input, output, limit, &far);
}

template SurfaceDistance surface_distance(const karvel::BRep&, const karvel::BRep&);
template SurfaceDistance surface_distance(const karvel::Section&, const karvel::Section&);

}  // namespace vemra
