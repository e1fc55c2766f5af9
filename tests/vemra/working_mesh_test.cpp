#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "remesh/closest_point.h"
#include "remesh/working_mesh.h"
#include "remesher_mesh.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

// A working mesh over a soup, with the settings it is made with.
struct Fixture {
  explicit Fixture(const fixtures::Soup<3>& soup, double size = 1.0)
      : mesh{fixtures::remesher_mesh(soup)},
        surface{mesh.points, mesh.triangles, mesh.beside} {
    input.points = mesh.points;
    input.triangles = mesh.triangles;
    input.beside = mesh.beside;
    settings.surface = &surface;
    settings.size = [size](const Vec3&) { return size; };
    settings.line_midpoint = [](index_t, const Vec3&) { return NO_ID; };
  }
  fixtures::RemesherMesh mesh;
  ClosestPoint surface;
  SurfaceInput input;
  SurfaceSettings settings;
};

// Whatever ran, the mesh is one: each live triangle listed around each of its vertices
// and nowhere else, no edge run twice the same way (an oriented manifold), and every
// triangle facing the way the one it came from faced (+z on the grid).
void expect_valid(const WorkingMesh& mesh, const Vec3& up) {
  std::map<std::pair<index_t, index_t>, int> runs;
  std::vector<std::vector<index_t>> around(mesh.nb_vertices());
  for (index_t t = 0; t < mesh.nb_triangle_slots(); ++t) {
    const auto& tr = mesh.triangle(t);
    if (tr[0] == NO_ID) continue;
    EXPECT_GT(dot(mesh.triangle_normal(tr), up), 0) << "triangle " << t;
    for (int e = 0; e < 3; ++e) {
      const std::pair<index_t, index_t> run{tr[e], tr[(e + 1) % 3]};
      EXPECT_EQ(++runs[run], 1) << "triangle " << t;
      around[tr[e]].push_back(t);
    }
  }
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    std::vector<index_t> listed(mesh.around(v).begin(), mesh.around(v).end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, around[v]) << "vertex " << v;
  }
}

// On a 2 x 2 grid (vertex 4 in the middle, the diagonals from lower left to upper
// right), splits make two triangles of each one beside the edge, inside and on the
// border.
TEST(WorkingMesh, SplitsKeepTheMesh) {
  Fixture f{fixtures::grid_soup<3>(2)};
  WorkingMesh mesh{f.input, f.settings};
  const Vec3 up{0, 0, 1};
  const auto triangles = [&] {
    index_t live = 0;
    for (index_t t = 0; t < mesh.nb_triangle_slots(); ++t)
      live += mesh.triangle(t)[0] != NO_ID;
    return live;
  };
  const index_t inner = mesh.split(0, 4, midpoint(mesh.point(0), mesh.point(4)));
  EXPECT_EQ(triangles(), 10u);
  EXPECT_EQ(mesh.kind(inner), VertexKind::free);
  EXPECT_EQ(mesh.valence(inner), 4u);
  const index_t border = mesh.split(0, 1, midpoint(mesh.point(0), mesh.point(1)));
  EXPECT_EQ(triangles(), 11u);
  EXPECT_TRUE(mesh.on_border(border));
  EXPECT_EQ(mesh.valence(border), 3u);  // two triangles, one more for the border
  expect_valid(mesh, up);
}

// A collapse keeps what must stay and refuses what would break the mesh: a fixed or
// dead vertex, a vertex not joined to the other, a move that folds a triangle over.
TEST(WorkingMesh, CollapsesOnlyWhereTheMeshStaysOne) {
  Fixture f{fixtures::grid_soup<3>(2), 10.0};  // every edge short: no length refusal
  f.input.fixed_vertices = {8};
  WorkingMesh mesh{f.input, f.settings};
  EXPECT_FALSE(mesh.can_collapse(8, 4, false)) << "fixed";
  EXPECT_FALSE(mesh.can_collapse(0, 8, false)) << "not joined";
  // Vertex 4 taken to (-1, -1): every triangle around it folds.
  EXPECT_FALSE(mesh.can_collapse(0, 4, false, {-1, -1, 0}, mesh.guess(4))) << "folds";
  ASSERT_TRUE(mesh.can_collapse(4, 0, true));
  mesh.collapse(4, 0);
  EXPECT_EQ(mesh.kind(4), VertexKind::dead);
  expect_valid(mesh, {0, 0, 1});
  EXPECT_FALSE(mesh.can_collapse(4, 1, true)) << "dead";
}

// Three triangles around a triangular hole (a, b, c): a, b and c are joined two by two,
// but no triangle holds all three. Merging a and b would close the hole, which nothing
// else would notice (no fold, no triangle made twice): the link condition refuses.
TEST(WorkingMesh, ACollapseKeepsTheLinkCondition) {
  fixtures::Soup<3> ring;
  ring.points = {karvel::Point<3>{{0, 0, 0}},     karvel::Point<3>{{1, 0, 0}},
                 karvel::Point<3>{{0.5, 0.8, 0}}, karvel::Point<3>{{0.5, -1, 0}},
                 karvel::Point<3>{{1.5, 0.8, 0}}, karvel::Point<3>{{-0.5, 0.8, 0}}};
  ring.triangles = {{0, 3, 1}, {1, 4, 2}, {2, 5, 0}};
  ring.patches = {0, 0, 0};
  Fixture f{ring, 10.0};
  WorkingMesh mesh{f.input, f.settings};
  EXPECT_FALSE(mesh.can_collapse(1, 0, true));
  EXPECT_FALSE(mesh.can_collapse(0, 1, true));
  EXPECT_TRUE(mesh.can_collapse(3, 0, true)) << "an ear's tip may go";
}

// A flip turns the diagonal of a convex quadrilateral; one of a reflex quadrilateral
// (it would fold), and one across a crease, stay.
TEST(WorkingMesh, FlipsKeepTheSurfacesShape) {
  fixtures::Soup<3> quads;
  // A convex square (0..3) and, beside it, a dart (1, 4, 5, 2) whose diagonal (1, 2)
  // cannot turn: 5 lies inside triangle (1, 4, 2)'s reach.
  quads.points = {karvel::Point<3>{{0, 0, 0}},   karvel::Point<3>{{1, 0, 0}},
                  karvel::Point<3>{{1, 1, 0}},   karvel::Point<3>{{0, 1, 0}},
                  karvel::Point<3>{{3, 0.5, 0}}, karvel::Point<3>{{1.2, 0.5, 0}}};
  quads.triangles = {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}};
  quads.patches = {0, 0, 0, 0};
  Fixture f{quads};
  WorkingMesh mesh{f.input, f.settings};
  Flip flip;
  ASSERT_TRUE(mesh.flippable(0, 2, flip));
  EXPECT_TRUE(mesh.keeps_shape(flip));
  mesh.flip(flip);
  expect_valid(mesh, {0, 0, 1});
  EXPECT_EQ(mesh.edge_triangles(1, 3).size(), 2u);
  EXPECT_TRUE(mesh.edge_triangles(0, 2).empty());
  ASSERT_TRUE(mesh.flippable(1, 5, flip));
  EXPECT_FALSE(mesh.keeps_shape(flip)) << "reflex";
  EXPECT_FALSE(mesh.flippable(1, 4, flip)) << "on the border";

  // Two triangles folded at a right angle: their edge is a crease, not to be flipped.
  fixtures::Soup<3> fold;
  fold.points = {karvel::Point<3>{{0, 0, 0}}, karvel::Point<3>{{1, 0, 0}},
                 karvel::Point<3>{{0.5, 1, 0}}, karvel::Point<3>{{0.5, 0, -1}}};
  fold.triangles = {{0, 1, 2}, {1, 0, 3}};
  fold.patches = {0, 0};
  Fixture g{fold};
  WorkingMesh creased{g.input, g.settings};
  ASSERT_NE(creased.edge_info(0, 1), nullptr);
  EXPECT_EQ(creased.edge_info(0, 1)->kind, EdgeKind::crease);
  EXPECT_FALSE(creased.flippable(0, 1, flip));
}

// A line edge is split where its line has a vertex, which the new vertex then is; a
// line that has none there is a fault of the caller, not a vertex made up.
TEST(WorkingMesh, ALineEdgeSplitsAtItsLinesVertex) {
  Fixture f{fixtures::grid_soup<3>(2)};
  f.input.line_edges.push_back({0, 1, 7, {}});
  f.input.line_vertices = {{0, {Tie::line_point, 7, 0}}, {1, {Tie::line_point, 7, 2}}};
  f.settings.line_midpoint = [](index_t line, const Vec3& p) {
    return line == 7 && p[0] == 0.25 && p[1] == 0 ? index_t{1} : NO_ID;
  };
  WorkingMesh mesh{f.input, f.settings};
  EXPECT_TRUE(mesh.is_line_edge(0, 1));
  EXPECT_TRUE(mesh.line_splits(0, 1));
  EXPECT_FALSE(mesh.can_collapse(0, 1, true)) << "a line point stays";
  const index_t m = mesh.split(0, 1, midpoint(mesh.point(0), mesh.point(1)));
  EXPECT_EQ(mesh.kind(m), VertexKind::fixed);
  EXPECT_TRUE(mesh.is_line_edge(0, m));
  EXPECT_TRUE(mesh.is_line_edge(m, 1));
  EXPECT_EQ(mesh.output().ties.back().kind, Tie::line_point);
  EXPECT_EQ(mesh.output().ties.back().index, 1u);
  EXPECT_THROW(mesh.split(m, 1, {0.4, 0, 0}), std::logic_error);
}

}  // namespace
}  // namespace vemra::isotropic_remeshing
