#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remesh/line_resampling.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

// n + 1 points on the x axis from 0 to `length`.
std::vector<Vec3> straight(int n, double length) {
  std::vector<Vec3> points;
  for (int i = 0; i <= n; ++i) points.push_back({length * i / n, 0, 0});
  return points;
}

// A circle of radius 1 in n points, the first repeated at the end.
std::vector<Vec3> circle(int n) {
  std::vector<Vec3> points;
  for (int i = 0; i <= n; ++i) {
    const double angle = 2 * M_PI * (i % n) / n;
    points.push_back({std::cos(angle), std::sin(angle), 0});
  }
  return points;
}

// `points` moved up and down by `noise` in turn, as a scanner leaves a line.
std::vector<Vec3> noisy(std::vector<Vec3> points, double noise) {
  for (std::size_t i = 0; i < points.size(); ++i) points[i][2] += i % 2 ? noise : -noise;
  return points;
}

// 100 edges of 0.01 along x, then 100 along y: a right angle at vertex 100.
std::vector<Vec3> right_angle() {
  auto points = straight(100, 1);
  for (int i = 1; i <= 100; ++i) points.push_back({1, i / 100.0, 0});
  return points;
}

double distance_to_chain(const Vec3& p, const std::vector<Vec3>& chain) {
  double nearest = 1e300;
  for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
    const Vec3 ab = chain[k + 1] - chain[k];
    const double t = std::clamp(dot(p - chain[k], ab) / dot(ab, ab), 0.0, 1.0);
    nearest = std::min(nearest, distance(p, chain[k] + ab * t));
  }
  return nearest;
}

// Over chains of one long edge, of many short ones, with a kept vertex, around loops and
// a right angle: kept vertices and ends stay where they were, every new vertex lies on
// the chain, the new edges are at most 4/3 of the size where one long input edge was
// bisected and at most 3/2 where short ones were spaced evenly (a run of 1.49 sizes is
// one edge), and no new edge turns the input through more than the feature angle.
TEST(LineResampling, KeepsWhatItMustAndSpacesTheRest) {
  struct Case {
    std::string name;
    std::vector<Vec3> chain;
    bool closed;
    std::vector<std::size_t> kept;
    double size, feature_angle_degrees, longest_ratio;
    std::size_t least_edges, most_edges = 1000;
  };
  const std::vector<Case> cases{
      {"one long edge", straight(1, 1), false, {}, 0.1, 40, 4.0 / 3.0, 8},
      {"short edges", straight(100, 1), false, {}, 0.1, 40, 1.5, 10},
      {"a kept vertex", straight(100, 1), false, {37}, 0.1, 40, 1.5, 10},
      {"a loop coarser than itself", circle(64), true, {}, 100, 179, 1e9, 3},
      {"a loop that turns", circle(64), true, {}, 100, 40, 1e9, 9},
      {"a loop at its size", circle(64), true, {}, 0.3, 40, 1.5, 20},
      {"a right angle",
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}},
       false,
       {},
       100,
       40,
       1e9,
       3},
      // Its vertices turn by 77 degrees each, up and down: it is straight at the size,
      // and as many edges as its length (12.8 sizes) asks.
      {"a noisy line", noisy(straight(100, 1), 0.004), false, {}, 0.1, 40, 1.5, 13, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> kept(c.chain.size(), false);
    for (const std::size_t k : c.kept) kept[k] = true;
    const auto size = [&c](const Vec3&) { return c.size; };
    const auto points =
        resample(c.chain, kept, c.closed, c.feature_angle_degrees * M_PI / 180, size,
                 TurnScale::size);
    std::vector<std::size_t> staying = c.kept;
    staying.push_back(0);
    staying.push_back(c.chain.size() - 1);
    for (const std::size_t k : staying) {
      ASSERT_NE(points.of_chain_vertex[k], NO_ID) << "chain vertex " << k;
      EXPECT_EQ(points.positions[points.of_chain_vertex[k]], c.chain[k]);
    }
    const auto& p = points.positions;
    for (const auto& position : p) EXPECT_LE(distance_to_chain(position, c.chain), 1e-12);
    const std::size_t edges = c.closed ? p.size() : p.size() - 1;
    EXPECT_GE(edges, c.least_edges);
    EXPECT_LE(edges, c.most_edges);
    for (std::size_t e = 0; e < edges; ++e) {
      const Vec3& a = p[e];
      const Vec3& b = p[(e + 1) % p.size()];
      EXPECT_LE(edge_ratio(a, b, size), c.longest_ratio + 1e-12) << "edge " << e;
      // The input between a and b turns through no more than the feature angle: on these
      // chains, each new edge against the chain's own direction at its ends.
      if (e + 1 < edges || c.closed) {
        const Vec3& next = p[(e + 2) % p.size()];
        const double turn = std::acos(
            std::clamp(dot(b - a, next - b) / (norm(b - a) * norm(next - b)), -1.0, 1.0));
        EXPECT_LE(turn, 2 * c.feature_angle_degrees * M_PI / 180 + 1e-9) << "edge " << e;
      }
    }
  }
}

// A free border keeps a vertex where it turns sharply there and on the scale of the
// size, the sharpest within half a size: a scanner's noise turns sharply at every vertex
// and not on that scale; the noise beside a corner sees the corner from half a size
// away. A line between surfaces keeps every vertex that turns sharply.
TEST(LineResampling, SharpTurnsAreTurnsAtTheSize) {
  struct Case {
    std::string name;
    std::vector<Vec3> chain;
    double size;
    std::vector<std::size_t> sharp;
    TurnScale scale = TurnScale::size;
  };
  std::vector<std::size_t> every_inner_vertex(199);
  for (std::size_t k = 0; k < 199; ++k) every_inner_vertex[k] = k + 1;
  const std::vector<Case> cases{
      {"a right angle",
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}},
       100,
       {2}},
      {"a noisy line", noisy(straight(100, 1), 0.004), 0.1, {}},
      {"a noisy right angle", noisy(right_angle(), 0.004), 0.1, {100}},
      {"a noisy right angle finer than its noise", noisy(right_angle(), 0.004), 0.002,
       every_inner_vertex},
      {"a noisy right angle between surfaces", noisy(right_angle(), 0.004), 0.1,
       every_inner_vertex, TurnScale::vertex}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        sharp_turns(
            c.chain, 40 * M_PI / 180, [&c](const Vec3&) { return c.size; }, c.scale),
        c.sharp);
  }
}

}  // namespace
}  // namespace vemra::isotropic_remeshing
