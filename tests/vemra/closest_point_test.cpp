#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "remesh/closest_point.h"
#include "remesher_mesh.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

using Mesh = fixtures::RemesherMesh;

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
    const Mesh mesh = fixtures::remesher_mesh(soup);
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
}  // namespace vemra::isotropic_remeshing
