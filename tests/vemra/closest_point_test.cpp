#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "remesh/closest_point.h"

namespace vemra::remesher {
namespace {

using karvel::NO_ID;

struct Mesh {
  std::vector<Vec3> points;
  std::vector<std::array<index_t, 3>> triangles, beside;
};

// A soup's points and triangles with each triangle's neighbour across each edge.
Mesh mesh_of(const fixtures::Soup<3>& soup) {
  Mesh mesh;
  for (const auto& p : soup.points) mesh.points.push_back(p.values());
  mesh.triangles = soup.triangles;
  absl::flat_hash_map<std::uint64_t, std::pair<index_t, int>> edge_of;
  mesh.beside.assign(mesh.triangles.size(), {NO_ID, NO_ID, NO_ID});
  for (index_t t = 0; t < mesh.triangles.size(); ++t) {
    for (int e = 0; e < 3; ++e) {
      const index_t a = mesh.triangles[t][e], b = mesh.triangles[t][(e + 1) % 3];
      const auto [found, added] = edge_of.try_emplace(edge_key(a, b), t, e);
      if (added) continue;
      mesh.beside[t][e] = found->second.first;
      mesh.beside[found->second.first][found->second.second] = t;
    }
  }
  return mesh;
}

double brute_force_distance(const Mesh& mesh, const Vec3& query) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const auto& t : mesh.triangles) {
    nearest = std::min(
        nearest,
        distance(query, closest_point_on_triangle(query, mesh.points[t[0]],
                                                  mesh.points[t[1]], mesh.points[t[2]])));
  }
  return nearest;
}

// The search answers as a look at every triangle would, from any guess: queries on the
// surface, a hair off it, inside and far outside, on a sphere and on the two cones that
// meet at their apex (a walk there must not stop on the wrong sheet).
TEST(ClosestPoint, FindsWhatEveryTriangleWouldGive) {
  std::mt19937 random{77};
  std::uniform_real_distribution<double> unit{-1.0, 1.0};
  for (const auto& [name, soup] : {std::pair{"icosphere", fixtures::icosphere_soup(3)},
                                   std::pair{"two cones", fixtures::two_cones_soup()}}) {
    SCOPED_TRACE(name);
    const Mesh mesh = mesh_of(soup);
    const ClosestPoint search{mesh.points, mesh.triangles, mesh.beside};
    for (int q = 0; q < 2000; ++q) {
      // A direction, at a radius near the surface or far from it.
      Vec3 query{unit(random), unit(random), unit(random)};
      const double radius =
          q % 4 == 0 ? 3 * std::abs(unit(random)) : 1 + 1e-3 * unit(random) * (q % 4);
      query = query * (radius / std::max(norm(query), 1e-9));
      const index_t guess =
          q % 3 == 0 ? NO_ID : index_t(random() % mesh.triangles.size());
      const double expected = brute_force_distance(mesh, query);
      const auto near = search.nearest(query, guess);
      EXPECT_NEAR(distance(query, near.point), expected, 1e-12) << "query " << q;
      const auto close = search.closest(query, guess);
      EXPECT_NEAR(distance(query, close.point), expected, 1e-12) << "query " << q;
      // The point lies on the triangle named.
      const auto& t = mesh.triangles[close.triangle];
      EXPECT_NEAR(distance(close.point, closest_point_on_triangle(
                                            close.point, mesh.points[t[0]],
                                            mesh.points[t[1]], mesh.points[t[2]])),
                  0, 1e-12);
    }
  }
}

}  // namespace
}  // namespace vemra::remesher
