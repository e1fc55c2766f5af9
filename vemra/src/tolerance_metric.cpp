#include <vemra/tolerance_metric.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>

#include <karvel/mesh/triangulated_surface.h>

#include "remesh/vec3.h"

namespace vemra {
namespace {

using isotropic_remeshing::cross;
using isotropic_remeshing::dot;
using isotropic_remeshing::norm;
using isotropic_remeshing::Vec3;
using isotropic_remeshing::operator+;
using isotropic_remeshing::operator-;
using isotropic_remeshing::operator*;

constexpr double infinite = std::numeric_limits<double>::infinity();
// How fast the tolerance's sizes may grow away from a bend, per unit of length.
constexpr double tolerance_slope = 0.5;

// The input's surfaces as one mesh: vertices at the same place (where surfaces meet at
// a line) are one, triangles keep their surface.
struct InputMesh {
  std::vector<Vec3> points;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<std::uint32_t> surface_of;
};

InputMesh input_mesh(const karvel::BRep& input) {
  InputMesh mesh;
  absl::flat_hash_map<std::array<double, 3>, std::uint32_t> number;
  std::uint32_t surface_number = 0;
  for (const auto& surface : input.surfaces()) {
    const auto* triangulated =
        dynamic_cast<const karvel::TriangulatedSurface<3>*>(&surface.get_mesh());
    if (!triangulated) continue;
    std::vector<std::uint32_t> global(triangulated->nb_vertices());
    for (index_t v = 0; v < triangulated->nb_vertices(); ++v) {
      const auto p = triangulated->point(v).values();
      const auto [at, added] =
          number.try_emplace(p, static_cast<std::uint32_t>(mesh.points.size()));
      if (added) mesh.points.push_back(p);
      global[v] = at->second;
    }
    for (index_t t = 0; t < triangulated->nb_polygons(); ++t) {
      const auto v = triangulated->triangle_vertices(t);
      mesh.triangles.push_back({global[v[0]], global[v[1]], global[v[2]]});
      mesh.surface_of.push_back(surface_number);
    }
    ++surface_number;
  }
  return mesh;
}

double angle_between(const Vec3& a, const Vec3& b) {
  return std::atan2(norm(cross(a, b)), dot(a, b));
}

// The size that keeps the remesher's triangles within `tolerance` of a surface or a
// curve that turns by `turn` over `apart` (curved at k = turn / apart) by the bow of a
// chord, `bow` k h^2: a triangle's centre lies k h^2 / 6 inside a sphere, a segment's
// middle k h^2 / 8 inside a circle; the remesher's edges reach 4/3 h, and their ends lie
// on the input's facets rather than on the smooth shape (measured: 0.5 for triangles,
// 0.25 for curves). Infinite where the input does not turn.
double bow_size(double tolerance, double turn, double apart, double bow) {
  if (!(apart > 0 && turn > 0)) return infinite;
  return std::sqrt(tolerance * apart / (bow * turn));
}

// The size that keeps a triangle over a vertex of the input within `tolerance` of it
// where its facets tilt by up to `tilt` from the vertex's normal: the vertex stands
// above a triangle whose corners lie on the facets around it by h tan(tilt) times about
// 0.6 (measured on spheres and tori; (4h/3) / sqrt(3) at most, with the corners at the
// longest edges' reach).
double tip_size(double tolerance, double tilt) {
  return tilt > 0 ? tolerance / (0.6 * std::tan(tilt)) : infinite;
}

// The size that keeps a triangle across an edge of the input within `tolerance` of it
// where the facets beside it fold by `fold`: a chord of length L between them passes
// below the edge by at most (L / 4) fold (its ends a and b from the edge, a b / (a + b)
// times the fold), and the remesher's edges reach 4/3 h. From the facets' own normals:
// averaged ones hide a scan's noise, and the noise is what the output must then follow.
double fold_size(double tolerance, double fold) {
  return fold > 0 ? tolerance / ((2.0 / 3) * std::tan(fold / 2)) : infinite;
}

// Per vertex, the size that keeps the output within `tolerance` of the input across the
// smooth edges around it and along the curve it lies inside (infinite where the input
// is flat and straight there), from the triangles' normals averaged once over their
// smooth neighbours (more would flatten a small bump).
std::vector<double> tolerance_sizes(const InputMesh& mesh, double feature_angle,
                                    double tolerance) {
  const std::size_t n = mesh.triangles.size();
  std::vector<Vec3> normal(n), centroid(n);
  std::vector<double> area(n);
  for (std::size_t t = 0; t < n; ++t) {
    const auto& v = mesh.triangles[t];
    const Vec3 &a = mesh.points[v[0]], &b = mesh.points[v[1]], &c = mesh.points[v[2]];
    const Vec3 m = cross(b - a, c - a);
    area[t] = norm(m) / 2;
    normal[t] = area[t] > 0 ? m * (1 / (2 * area[t])) : Vec3{0, 0, 0};
    centroid[t] = (a + b + c) * (1.0 / 3);
  }
  // Edges inside one surface with two triangles, their turn below the feature angle.
  absl::flat_hash_map<std::uint64_t, std::vector<std::uint32_t>> edge_triangles;
  for (std::uint32_t t = 0; t < n; ++t) {
    for (int e = 0; e < 3; ++e) {
      const std::uint32_t a = mesh.triangles[t][e], b = mesh.triangles[t][(e + 1) % 3];
      edge_triangles[std::uint64_t{std::min(a, b)} << 32 | std::max(a, b)].push_back(t);
    }
  }
  struct SmoothEdge {
    std::uint32_t a, b, t1, t2;
  };
  std::vector<SmoothEdge> smooth;
  // The others are borders, lines and creases: curves that the remesher follows.
  std::vector<std::vector<std::uint32_t>> along_curve(mesh.points.size());
  for (const auto& [key, triangles] : edge_triangles) {
    const auto a = static_cast<std::uint32_t>(key >> 32),
               b = static_cast<std::uint32_t>(key);
    if (triangles.size() == 2 &&
        mesh.surface_of[triangles[0]] == mesh.surface_of[triangles[1]] &&
        angle_between(normal[triangles[0]], normal[triangles[1]]) < feature_angle) {
      smooth.push_back({a, b, triangles[0], triangles[1]});
    } else {
      along_curve[a].push_back(b);
      along_curve[b].push_back(a);
    }
  }
  // Sorted, so that the sums below come out the same on every run.
  std::sort(smooth.begin(), smooth.end(), [](const SmoothEdge& x, const SmoothEdge& y) {
    return std::tie(x.a, x.b) < std::tie(y.a, y.b);
  });
  // Each averaged normal is the normal about the mean of its triangles' centroids (area
  // weighted), which lies off the triangle's own centroid where its smooth neighbours
  // are on one side (beside a line, a border or a crease).
  std::vector<Vec3> averaged = normal, averaged_at = centroid;
  {
    std::vector<Vec3> sum(n), at(n);
    std::vector<double> areas = area;
    for (std::size_t t = 0; t < n; ++t) {
      sum[t] = normal[t] * area[t];
      at[t] = centroid[t] * area[t];
    }
    for (const auto& e : smooth) {
      sum[e.t1] = sum[e.t1] + normal[e.t2] * area[e.t2];
      sum[e.t2] = sum[e.t2] + normal[e.t1] * area[e.t1];
      at[e.t1] = at[e.t1] + centroid[e.t2] * area[e.t2];
      at[e.t2] = at[e.t2] + centroid[e.t1] * area[e.t1];
      areas[e.t1] += area[e.t2];
      areas[e.t2] += area[e.t1];
    }
    for (std::size_t t = 0; t < n; ++t) {
      const double length = norm(sum[t]);
      averaged[t] = length > 0 ? sum[t] * (1 / length) : Vec3{0, 0, 0};
      if (areas[t] > 0) averaged_at[t] = at[t] * (1 / areas[t]);
    }
  }
  // Across each smooth edge, the surface turns by the angle between its triangles'
  // averaged normals over the distance between the points they stand for; where those
  // points lie much closer than the centroids (the two triangles' neighbours are mostly
  // each other, as in a strip one triangle wide between lines), the averages hide the
  // turn, and the facets' own normals give it. At a vertex inside a curve (two
  // curve edges), the curve turns by the angle between them over their mean length,
  // unless it turns sharper than a crease (a corner that stays). A vertex stands out of
  // each of its fans by the tilt of its facets.
  std::vector<double> size(mesh.points.size(), infinite);
  for (const auto& e : smooth) {
    const double apart = norm(centroid[e.t1] - centroid[e.t2]);
    const double averaged_apart = norm(averaged_at[e.t1] - averaged_at[e.t2]);
    const double facets_turn = angle_between(normal[e.t1], normal[e.t2]);
    const double edge_size =
        averaged_apart >= 0.5 * apart
            ? bow_size(tolerance, angle_between(averaged[e.t1], averaged[e.t2]),
                       averaged_apart, 0.3)
            : bow_size(tolerance, facets_turn, apart, 0.3);
    // Finer than the facets, a triangle across the edge drops below its fold.
    const double fold = fold_size(tolerance, facets_turn);
    const double limit = fold < norm(mesh.points[e.a] - mesh.points[e.b])
                             ? std::min(edge_size, fold)
                             : edge_size;
    size[e.a] = std::min(size[e.a], limit);
    size[e.b] = std::min(size[e.b], limit);
  }
  // The fans of each vertex: its triangles joined across smooth edges (one fan inside a
  // surface, one per side of a crease or a line), each tilted against the fan's mean
  // normal. Corner k of triangle t is incidence 3 t + k.
  std::vector<std::uint32_t> fan(3 * n);
  for (std::uint32_t i = 0; i < fan.size(); ++i) fan[i] = i;
  const auto root = [&fan](std::uint32_t i) {
    while (fan[i] != i) i = fan[i] = fan[fan[i]];
    return i;
  };
  const auto corner = [&mesh](std::uint32_t t, std::uint32_t v) {
    const auto& tr = mesh.triangles[t];
    return 3 * t + (tr[0] == v ? 0 : tr[1] == v ? 1 : 2);
  };
  for (const auto& e : smooth) {
    for (const auto v : {e.a, e.b}) {
      const auto x = root(corner(e.t1, v)), y = root(corner(e.t2, v));
      fan[std::max(x, y)] = std::min(x, y);
    }
  }
  std::vector<Vec3> fan_normal(3 * n, Vec3{0, 0, 0});
  for (std::uint32_t i = 0; i < fan.size(); ++i) {
    fan_normal[root(i)] = fan_normal[root(i)] + averaged[i / 3] * area[i / 3];
  }
  std::vector<double> longest_edge(mesh.points.size(), 0.0);
  for (const auto& t : mesh.triangles) {
    for (int e = 0; e < 3; ++e) {
      const double length = norm(mesh.points[t[(e + 1) % 3]] - mesh.points[t[e]]);
      for (const auto v : {t[e], t[(e + 1) % 3]}) {
        longest_edge[v] = std::max(longest_edge[v], length);
      }
    }
  }
  std::vector<double> tilt(mesh.points.size(), 0.0);
  for (std::uint32_t i = 0; i < fan.size(); ++i) {
    const auto v = mesh.triangles[i / 3][i % 3];
    tilt[v] = std::max(tilt[v], angle_between(averaged[i / 3], fan_normal[root(i)]));
  }
  for (std::size_t v = 0; v < mesh.points.size(); ++v) {
    // Only below the facets' own size: a larger triangle spans them, and bows as the
    // smooth edges say.
    const double tip = tip_size(tolerance, tilt[v]);
    if (tip < longest_edge[v]) size[v] = std::min(size[v], tip);
    if (along_curve[v].size() != 2) continue;
    const Vec3 in = mesh.points[v] - mesh.points[along_curve[v][0]];
    const Vec3 out = mesh.points[along_curve[v][1]] - mesh.points[v];
    const double turn = angle_between(in, out);
    if (turn < feature_angle) {
      size[v] =
          std::min(size[v], bow_size(tolerance, turn, (norm(in) + norm(out)) / 2, 0.15));
    }
  }
  return size;
}

// Lowers each vertex's size to what a neighbour's allows, h(u) + slope |u - v| along the
// mesh's edges (Dijkstra's order, smallest first).
void grade(const InputMesh& mesh, double slope, std::vector<double>& size) {
  std::vector<std::vector<std::uint32_t>> neighbours(mesh.points.size());
  for (const auto& t : mesh.triangles) {
    for (int e = 0; e < 3; ++e) {
      neighbours[t[e]].push_back(t[(e + 1) % 3]);
      neighbours[t[(e + 1) % 3]].push_back(t[e]);
    }
  }
  using Entry = std::pair<double, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (std::uint32_t v = 0; v < size.size(); ++v) {
    if (std::isfinite(size[v])) queue.push({size[v], v});
  }
  while (!queue.empty()) {
    const auto [value, v] = queue.top();
    queue.pop();
    if (value > size[v]) continue;
    for (const std::uint32_t u : neighbours[v]) {
      const double through = value + slope * norm(mesh.points[u] - mesh.points[v]);
      if (through < size[u]) {
        size[u] = through;
        queue.push({through, u});
      }
    }
  }
}

// A tolerance the remesher cannot hold: its vertices land on the input to within a few
// steps between neighbouring doubles at the model's coordinates, so under 16 such steps
// no size would keep it (and ever smaller sizes would be spent trying).
void refuse_below_precision(const InputMesh& mesh, double tolerance) {
  if (tolerance == 0) return;
  double reach = 0;
  for (const auto& p : mesh.points) {
    for (const double x : p) reach = std::max(reach, std::abs(x));
  }
  const double step = reach * std::numeric_limits<double>::epsilon();
  if (tolerance < 16 * step) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "[ToleranceMetric] A tolerance of %.3g is under what the coordinates "
                  "hold: the model reaches %.3g from the origin, where doubles lie %.3g "
                  "apart (a tolerance of 16 times that at least)",
                  tolerance, reach, step);
    throw std::invalid_argument{text};
  }
}

}  // namespace

ToleranceMetric::ToleranceMetric(const karvel::BRep& input, const Metric<3>& metric,
                                 double tolerance, double gradation, double feature_angle)
    : metric_{metric}, tolerance_{tolerance} {
  if (!(tolerance >= 0 && std::isfinite(tolerance))) {
    throw std::invalid_argument{
        "[ToleranceMetric] The tolerance is a distance, 0 (off) "
        "or more, not " +
        std::to_string(tolerance)};
  }
  if (!(gradation == 0 || (gradation > 1 && std::isfinite(gradation)))) {
    throw std::invalid_argument{
        "[ToleranceMetric] The gradation is 0 (off) or a factor "
        "above 1, not " +
        std::to_string(gradation)};
  }
  if (!(feature_angle > 0 && feature_angle < 180)) {
    throw std::invalid_argument{
        "[ToleranceMetric] The feature angle is in degrees, more than 0 and less than "
        "180"};
  }
  const InputMesh mesh = input_mesh(input);
  if (mesh.triangles.empty()) return;
  refuse_below_precision(mesh, tolerance);
  std::vector<double> size(mesh.points.size(), infinite);
  if (tolerance > 0) {
    size = tolerance_sizes(mesh, feature_angle * M_PI / 180, tolerance);
    // Graded at least this much whatever the gradation: an edge about its size long
    // whose middle lies on flat ground reaches half its length over a bend beside it.
    grade(mesh,
          gradation > 0 ? std::min(gradation - 1, tolerance_slope) : tolerance_slope,
          size);
  }
  if (gradation > 0) {
    for (std::size_t v = 0; v < size.size(); ++v) {
      size[v] = std::min(size[v], checked_size(metric, Point<3>{mesh.points[v]}));
    }
    grade(mesh, gradation - 1, size);
  }

  // Samples: the vertices, and a grid on each triangle larger than the cells (its
  // corners' sizes interpolated), so that every point of the input has some nearby.
  double edges = 0;
  Vec3 low = mesh.points[0], high = mesh.points[0];
  for (const auto& p : mesh.points) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p[axis]);
      high[axis] = std::max(high[axis], p[axis]);
    }
  }
  for (const auto& t : mesh.triangles) {
    for (int e = 0; e < 3; ++e) {
      edges += norm(mesh.points[t[(e + 1) % 3]] - mesh.points[t[e]]);
    }
  }
  // Cells about the input's mean edge, and no more than 2^20 along the model.
  cell_ = std::max(edges / double(3 * mesh.triangles.size()), norm(high - low) * 1e-6);
  if (!(cell_ > 0)) cell_ = 1;
  for (int axis = 0; axis < 3; ++axis) origin_[axis] = low[axis] - 2 * cell_;
  // The smallest sample in each cell that holds one (infinite: flat ones only).
  absl::flat_hash_map<CellKey, double> cell_size;
  const auto sample = [&](const Vec3& p, double value) {
    const auto [at, added] = cell_size.try_emplace(cell_key(p[0], p[1], p[2]), value);
    if (!added) at->second = std::min(at->second, value);
  };
  for (std::size_t v = 0; v < mesh.points.size(); ++v) sample(mesh.points[v], size[v]);
  for (const auto& t : mesh.triangles) {
    const Vec3 &a = mesh.points[t[0]], &b = mesh.points[t[1]], &c = mesh.points[t[2]];
    // A point of a triangle two cells long or less lies within a cell of a corner,
    // whose size is no larger.
    const int cells = isotropic_remeshing::grid_cells(a, b, c, cell_);
    if (cells <= 2) continue;
    isotropic_remeshing::for_each_grid_point(
        a, b, c, cells, [&](const Vec3& p, double u, double w) {
          // Linear inside; where a corner is flat (no size), the others'.
          double weighted = 0, weights = 0;
          for (const auto& [k, weight] : {std::pair{0, 1 - u - w}, {1, u}, {2, w}}) {
            if (std::isfinite(size[t[k]]) && weight > 0) {
              weighted += weight * size[t[k]];
              weights += weight;
            }
          }
          sample(p, weights > 0 ? weighted / weights : infinite);
        });
  }
  // Each cell near a sample keeps its eight corners' sizes, each the smallest of the
  // cells around that corner, for trilinear interpolation: a mean would blur one
  // vertex's small size away, and the output would pass below that vertex.
  absl::flat_hash_map<CellKey, double> corner_size;
  const auto size_at_corner = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
    const CellKey corner = CellKey(i) << 42 | CellKey(j) << 21 | CellKey(k);
    const auto known = corner_size.find(corner);
    if (known != corner_size.end()) return known->second;
    // The eight cells that share the corner, or else the block of four cells a side.
    double value = infinite;
    bool any = false;
    for (const std::int64_t reach : {1, 2}) {
      for (std::int64_t a = i - reach; a < i + reach; ++a) {
        for (std::int64_t b = j - reach; b < j + reach; ++b) {
          for (std::int64_t c = k - reach; c < k + reach; ++c) {
            const auto found =
                cell_size.find(CellKey(a) << 42 | CellKey(b) << 21 | CellKey(c));
            if (found == cell_size.end()) continue;
            any = true;
            value = std::min(value, found->second);
          }
        }
      }
      if (any) break;
    }
    corner_size.emplace(corner, value);
    return value;
  };
  for (const auto& [key, smallest] : cell_size) {
    const auto i = std::int64_t(key >> 42), j = std::int64_t((key >> 21) & 0x1fffff),
               k = std::int64_t(key & 0x1fffff);
    for (std::int64_t a = i - 1; a <= i + 1; ++a) {
      for (std::int64_t b = j - 1; b <= j + 1; ++b) {
        for (std::int64_t c = k - 1; c <= k + 1; ++c) {
          const auto [at, added] =
              corners_.try_emplace(CellKey(a) << 42 | CellKey(b) << 21 | CellKey(c));
          if (!added) continue;
          for (int corner = 0; corner < 8; ++corner) {
            at->second[corner] = size_at_corner(a + (corner & 1), b + (corner >> 1 & 1),
                                                c + (corner >> 2 & 1));
          }
        }
      }
    }
  }
}

ToleranceMetric::CellKey ToleranceMetric::cell_key(double x, double y, double z) const {
  std::uint64_t key = 0;
  const double at[3] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis) {
    const double i = std::floor((at[axis] - origin_[axis]) / cell_);
    // Outside the grid (or not a number): a key no cell has.
    if (!(i >= 0 && i <= double(0x1fffff))) return no_cell;
    key = key << 21 | static_cast<std::uint64_t>(i);
  }
  return key;
}

double ToleranceMetric::point_metric(const Point<3>& point) const {
  const double size = metric_.point_metric(point);
  if (corners_.empty()) return size;
  const double at[3] = {point.value(0), point.value(1), point.value(2)};
  const auto found = corners_.find(cell_key(at[0], at[1], at[2]));
  // Away from the input (no remeshed point is): the metric alone.
  if (found == corners_.end()) return size;
  double f[3];
  for (int axis = 0; axis < 3; ++axis) {
    const double scaled = (at[axis] - origin_[axis]) / cell_;
    f[axis] = scaled - std::floor(scaled);
  }
  // Trilinear; a corner without a limit leaves the others' (and none, the metric's).
  double weighted = 0, weights = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double value = found->second[corner];
    if (!std::isfinite(value)) continue;
    const double weight = (corner & 1 ? f[0] : 1 - f[0]) *
                          (corner >> 1 & 1 ? f[1] : 1 - f[1]) *
                          (corner >> 2 & 1 ? f[2] : 1 - f[2]);
    weighted += weight * value;
    weights += weight;
  }
  if (!(weights > 0)) return size;
  // A size that is not a number stays one, for the caller's check to name.
  return std::isnan(size) ? size : std::min(size, weighted / weights);
}

}  // namespace vemra
