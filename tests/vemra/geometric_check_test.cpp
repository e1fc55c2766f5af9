#include <vemra/geometric_check.h>

#include <gtest/gtest.h>

#include <karvel/basic/exception.h>

#include "fixtures.h"

namespace vemra {
namespace {

using fixtures::Soup;
using karvel::index_t;

// The unit square's 4 x 4 grid with vertex (1/4, 1/4) put elsewhere.
template <index_t D>
Soup<D> grid_with_vertex_at(double x, double y) {
  auto soup = fixtures::grid_soup<D>(4);
  std::array<double, D> values{};
  values[0] = x;
  values[1] = y;
  soup.points[1 * 5 + 1] = karvel::Point<D>{values};
  return soup;
}

// A unit square at z = 0 in two triangles, and a second patch standing through it.
Soup<3> sheet_through_a_square(double height) {
  Soup<3> soup;
  soup.points = {
      karvel::Point<3>{{0, 0, 0}},          karvel::Point<3>{{1, 0, 0}},
      karvel::Point<3>{{1, 1, 0}},          karvel::Point<3>{{0, 1, 0}},
      karvel::Point<3>{{0.5, 0.2, height}}, karvel::Point<3>{{0.5, 0.8, height}},
      karvel::Point<3>{{0.5, 0.5, 1}}};
  soup.triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}};
  soup.patches = {0, 0, 1};
  return soup;
}

TEST(GeometricCheck, FindsWhatFoldsAndWhatCrosses) {
  struct Case {
    const char* name;
    Soup<3> model, input;
    std::size_t flat, turned;
    bool crossing;
  };
  const auto grid = fixtures::grid_soup<3>(4);
  const std::vector<Case> cases{
      {"the input itself", grid, grid, 0, 0, false},
      {"a vertex moved within its fan", grid_with_vertex_at<3>(0.3, 0.2), grid, 0, 0,
       false},
      // Past its neighbours at (1/2, 1/4) and (1/2, 1/2): two of its fan turn over and
      // overlap the triangles beyond.
      {"a vertex pushed across its neighbours", grid_with_vertex_at<3>(0.6, 0.3), grid, 0,
       2, true},
      // Onto the edge between its neighbours (1/4, 0) and (1/2, 1/4): one triangle flat,
      // and the vertex touches the triangle beyond that edge.
      {"a vertex moved onto an edge", grid_with_vertex_at<3>(0.375, 0.125), grid, 1, 0,
       true},
      {"a sheet through a square", sheet_through_a_square(-0.5),
       sheet_through_a_square(-0.5), 0, 0, true},
      {"a sheet touching a square", sheet_through_a_square(0), sheet_through_a_square(0),
       0, 0, true},
      {"a sheet above a square", sheet_through_a_square(0.1), sheet_through_a_square(0.1),
       0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = check_geometry(fixtures::brep(c.model), fixtures::brep(c.input));
    EXPECT_EQ(report.degenerate, c.flat);
    EXPECT_EQ(report.turned, c.turned);
    EXPECT_EQ(report.crossing_pairs > 0, c.crossing) << report.crossing_pairs;
    EXPECT_EQ(report.ok(), c.flat + c.turned == 0 && !c.crossing);
    EXPECT_EQ(report.problems.empty(), report.ok());
  }
}

TEST(GeometricCheck, ASectionTurnsInItsPlane) {
  const auto grid = fixtures::section(fixtures::grid_soup<2>(4));
  EXPECT_TRUE(check_geometry(grid, grid).ok());
  const auto report =
      check_geometry(fixtures::section(grid_with_vertex_at<2>(0.6, 0.3)), grid);
  EXPECT_EQ(report.turned, 2u);
  EXPECT_GT(report.crossing_pairs, 0u);
}

TEST(GeometricCheck, RefusesModelsThatDoNotMatch) {
  EXPECT_THROW(check_geometry(fixtures::cube(), fixtures::book()),
               karvel::KarvelException);
  EXPECT_THROW(check_geometry(fixtures::cube_with_odd_surfaces(),
                              fixtures::cube_with_odd_surfaces()),
               karvel::KarvelException);
}

}  // namespace
}  // namespace vemra
