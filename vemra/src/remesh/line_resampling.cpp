#include "line_resampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include <karvel/basic/exception.h>

namespace vemra::isotropic_remeshing {

template <index_t D>
LineChain chain_of(const karvel::EdgedCurve<D>& line, index_t start) {
  const index_t nb_vertices = line.nb_vertices();
  const auto fail = [&](const std::string& why) {
    std::ostringstream message;
    message << "[remesh] A line is not one simple curve: " << why;
    throw karvel::KarvelException{message.str()};
  };
  LineChain chain;
  if (line.nb_edges() == 0) return chain;
  index_t first = karvel::NO_ID;
  for (index_t v = 0; v < nb_vertices; ++v) {
    const auto degree = line.edges_around_vertex(v).size();
    if (degree > 2)
      fail("vertex " + std::to_string(v) + " ends " + std::to_string(degree) + " edges");
    if (degree == 1 && first == karvel::NO_ID) first = v;
  }
  chain.closed = first == karvel::NO_ID;
  if (chain.closed) first = start < nb_vertices ? start : 0;
  std::vector<bool> used(line.nb_edges(), false);
  index_t vertex = first;
  chain.vertices.push_back(vertex);
  while (true) {
    index_t next_edge = karvel::NO_ID;
    for (const index_t e : line.edges_around_vertex(vertex)) {
      if (!used[e]) {
        next_edge = e;
        break;
      }
    }
    if (next_edge == karvel::NO_ID) break;
    used[next_edge] = true;
    const auto& ends = line.edge_vertices(next_edge);
    vertex = ends[0] == vertex ? ends[1] : ends[0];
    chain.vertices.push_back(vertex);
  }
  if (chain.vertices.size() != line.nb_edges() + 1)
    fail("its edges are in several pieces");
  return chain;
}

template LineChain chain_of(const karvel::EdgedCurve<2>&, index_t);
template LineChain chain_of(const karvel::EdgedCurve<3>&, index_t);

double edge_ratio(const Vec3& a, const Vec3& b,
                  const std::function<double(const Vec3&)>& size) {
  return distance(a, b) / size(midpoint(a, b));
}

namespace {

// The metric length (edge_ratio() summed) from a chain's start to each of its vertices.
std::vector<double> metric_along(const std::vector<Vec3>& chain_points,
                                 const std::function<double(const Vec3&)>& size) {
  std::vector<double> along(chain_points.size(), 0.0);
  for (std::size_t k = 1; k < chain_points.size(); ++k) {
    along[k] = along[k - 1] + edge_ratio(chain_points[k - 1], chain_points[k], size);
  }
  return along;
}

// The point of a chain at metric length t from its start, clamped to its ends.
Vec3 point_along(const std::vector<Vec3>& chain_points, const std::vector<double>& along,
                 double t) {
  if (t <= along.front()) return chain_points.front();
  if (t >= along.back()) return chain_points.back();
  const std::size_t e =
      std::size_t(std::upper_bound(along.begin(), along.end(), t) - along.begin()) - 1;
  const double span = along[e + 1] - along[e];
  const double f = span > 0 ? (t - along[e]) / span : 0.0;
  return chain_points[e] + (chain_points[e + 1] - chain_points[e]) * f;
}

// The cosine of the angle between in and out (1 where one is zero).
double turn_cosine(const Vec3& in, const Vec3& out) {
  const double lengths = norm(in) * norm(out);
  return lengths > 0 ? dot(in, out) / lengths : 1.0;
}

double turn_angle(const Vec3& in, const Vec3& out) {
  return std::atan2(norm(cross(in, out)), dot(in, out));
}

// How far a chain turns from vertex `begin` to `end`, summed over the vertices between.
double turning_at_vertices(const std::vector<Vec3>& chain_points, std::size_t begin,
                           std::size_t end) {
  double turning = 0;
  for (std::size_t k = begin + 1; k < end; ++k) {
    turning += turn_angle(chain_points[k] - chain_points[k - 1],
                          chain_points[k + 1] - chain_points[k]);
  }
  return turning;
}

// The same, following the chain in steps of half the size (a 32nd of a short run): a
// scanner's noise, which turns sharply from one vertex to the next and back, would
// otherwise add up to turns that the line does not make, and hold its edges far under
// the size.
double turning_at_size(const std::vector<Vec3>& chain_points,
                       const std::vector<double>& along, std::size_t begin,
                       std::size_t end) {
  const double step = std::min(0.5, (along[end] - along[begin]) / 32);
  double turning = 0;
  Vec3 previous = chain_points[begin];
  Vec3 current = point_along(chain_points, along, along[begin] + step);
  for (double t = along[begin] + 2 * step; t < along[end] + step / 2; t += step) {
    const Vec3 next = point_along(chain_points, along, std::min(t, along[end]));
    turning += turn_angle(current - previous, next - current);
    previous = current;
    current = next;
  }
  return turning;
}

std::array<std::uint64_t, 3> bits(const Vec3& p) {
  std::array<std::uint64_t, 3> key{};
  std::memcpy(key.data(), p.data(), sizeof key);
  return key;
}

// Appends the midpoints that bisecting (a, b) makes, in order along it; `force`: one at
// least.
void bisect(const Vec3& a, const Vec3& b, const std::function<double(const Vec3&)>& size,
            LinePoints& points, int depth, bool force = false) {
  if (depth > line_bisection_depth || !(force || edge_ratio(a, b, size) > long_ratio))
    return;
  const Vec3 m = midpoint(a, b);
  bisect(a, m, size, points, depth + 1);
  points.of_midpoint.emplace(bits(m), static_cast<index_t>(points.positions.size()));
  points.positions.push_back(m);
  bisect(m, b, size, points, depth + 1);
}

}  // namespace

std::vector<std::size_t> sharp_turns(const std::vector<Vec3>& chain_points,
                                     double feature_angle,
                                     const std::function<double(const Vec3&)>& size,
                                     TurnScale scale) {
  const double sharp = std::cos(feature_angle);
  const auto& p = chain_points;
  std::vector<std::size_t> result;
  // The vertices that turn sharply between their edges, with their turn at the size.
  std::vector<std::pair<std::size_t, double>> turning;
  std::vector<double> along;
  for (std::size_t k = 1; k + 1 < p.size(); ++k) {
    if (!(turn_cosine(p[k] - p[k - 1], p[k + 1] - p[k]) < sharp)) continue;
    if (scale == TurnScale::vertex) {
      result.push_back(k);
      continue;
    }
    if (along.empty()) along = metric_along(p, size);
    turning.push_back({k, turn_cosine(p[k] - point_along(p, along, along[k] - 0.5),
                                      point_along(p, along, along[k] + 0.5) - p[k])});
  }
  for (std::size_t i = 0; i < turning.size(); ++i) {
    const auto [k, cosine] = turning[i];
    bool sharpest = cosine < sharp;
    for (std::size_t j = i;
         sharpest && j-- > 0 && along[k] - along[turning[j].first] < 0.5;)
      sharpest = turning[j].second >= cosine;
    for (std::size_t j = i + 1;
         sharpest && j < turning.size() && along[turning[j].first] - along[k] < 0.5; ++j)
      sharpest = turning[j].second >= cosine;
    if (sharpest) result.push_back(k);
  }
  return result;
}

index_t LinePoints::find_midpoint(const Vec3& p) const {
  const auto found = of_midpoint.find(bits(p));
  return found == of_midpoint.end() ? karvel::NO_ID : found->second;
}

LinePoints resample(const std::vector<Vec3>& chain_points, std::vector<bool> kept,
                    bool closed, double feature_angle,
                    const std::function<double(const Vec3&)>& size, TurnScale scale) {
  const std::size_t n = chain_points.size();
  LinePoints points;
  points.of_chain_vertex.assign(n, karvel::NO_ID);
  if (n < 2) return points;
  points.inside_edge.resize(n - 1);
  kept[0] = kept[n - 1] = true;
  const std::vector<double> along = metric_along(chain_points, size);
  // An input edge longer than long_ratio is refined on its own, by bisection, as the
  // surfaces refine their own edges: its ends stay. Even spacing is for runs of short
  // edges, which it coarsens.
  for (std::size_t k = 1; k < n; ++k) {
    if (along[k] - along[k - 1] > long_ratio) kept[k - 1] = kept[k] = true;
  }
  // A loop keeps three vertices at least: with two, its two edges would join the same
  // points and the surface inside it would have no triangle left. Where it keeps two
  // chain vertices, the longer run between them takes a vertex more.
  std::size_t widest = n;
  if (closed) {
    std::vector<std::size_t> ends;
    for (std::size_t k = 0; k < n; ++k) {
      if (kept[k]) ends.push_back(k);
    }
    if (ends.size() == 3) {
      widest = along[ends[1]] >= along[n - 1] - along[ends[1]] ? 0 : ends[1];
    }
  }
  const auto add_chain_vertex = [&](std::size_t k) {
    points.of_chain_vertex[k] = static_cast<index_t>(points.positions.size());
    points.positions.push_back(chain_points[k]);
  };
  std::size_t begin = 0;
  for (std::size_t end = 1; end < n; ++end) {
    if (!kept[end]) continue;
    add_chain_vertex(begin);
    if (end - begin == 1) {
      bisect(chain_points[begin], chain_points[end], size, points, 0, begin == widest);
      begin = end;
      continue;
    }
    // Evenly in the metric's length along the input edges: as many edges as that length
    // rounds to (two at least on a whole line of several edges, three around a loop).
    const double run = along[end] - along[begin];
    std::size_t segments = static_cast<std::size_t>(std::max<long>(1, std::lround(run)));
    // No new edge turns through more than the feature angle of the input: a thin ring
    // coarsened to a triangle would lay its surface over its hole.
    const double turning = scale == TurnScale::vertex
                               ? turning_at_vertices(chain_points, begin, end)
                               : turning_at_size(chain_points, along, begin, end);
    segments = std::max<std::size_t>(
        segments, static_cast<std::size_t>(std::ceil(turning / feature_angle - 1e-9)));
    if (begin == 0 && end == n - 1)
      segments = std::max<std::size_t>(segments, closed ? 3 : 2);
    if (begin == widest) segments = std::max<std::size_t>(segments, 2);
    std::size_t e = begin;
    for (std::size_t j = 1; j < segments; ++j) {
      const double target = along[begin] + run * static_cast<double>(j) / segments;
      while (e + 1 < end && along[e + 1] <= target) ++e;
      const double span = along[e + 1] - along[e];
      const double t = span > 0 ? (target - along[e]) / span : 0.0;
      // A point a hair from an input vertex is that vertex: no sliver beside it.
      constexpr double snap = 1e-6;
      if (t < snap || t > 1 - snap) {
        const std::size_t k = t < snap ? e : e + 1;
        if (k > begin && k < end && points.of_chain_vertex[k] == karvel::NO_ID) {
          add_chain_vertex(k);
        }
        continue;
      }
      const Vec3& a = chain_points[e];
      points.inside_edge[e].push_back({t, static_cast<index_t>(points.positions.size())});
      points.positions.push_back(a + (chain_points[e + 1] - a) * t);
    }
    begin = end;
  }
  if (closed) {
    points.of_chain_vertex[n - 1] = points.of_chain_vertex[0];
  } else {
    add_chain_vertex(n - 1);
  }
  return points;
}

}  // namespace vemra::isotropic_remeshing
