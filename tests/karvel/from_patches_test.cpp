/*
 * Builds BRep and Section models from triangle soups through the fixtures, and checks what
 * brep_from_patches infers from them. It counts surfaces, lines, corners, blocks and unique
 * vertices, checks that line vertices are tied to the surfaces they bound, and finds blocks for
 * closed shells, nested ones included. Cube, book, fin and closed-loop topologies are checked on
 * their own. Bad soups must throw a KarvelException whose message starts with
 * "[brep_from_patches]" and names the offending element.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <karvel/basic/exception.h>
#include <karvel/mesh/triangulated_surface.h>

#include "fixtures.h"

namespace karvel {
namespace {

// Returns the first surface with that name. If there is none, it throws, so a missing name fails
// the test through the exception.
template <typename Model>
const Surface<Model::dim>& surface_named(const Model& model, const std::string& name) {
  for (const auto& surface : model.surfaces()) {
    if (surface.name() == name) return surface;
  }
  throw KarvelException{"no surface " + name};
}

TEST(FromPatches, InfersComponentsOfEachFixture) {
  struct Case {
    const char* name;
    fixtures::Soup<3> soup;
    // The expected count of each kind of component in the model built from the soup.
    index_t surfaces, lines, corners, unique_vertices, blocks;
  };
  for (const auto& c :
       {Case{"cube", fixtures::cube_soup(), 6, 12, 8, 8, 1},
        Case{"book", fixtures::book_soup(), 3, 4, 2, 8, 0},
        Case{"square with fin", fixtures::square_with_fin_soup(), 2, 4, 2, 8, 0}}) {
    SCOPED_TRACE(c.name);
    const auto model = fixtures::brep(c.soup);
    EXPECT_EQ(model.nb_surfaces(), c.surfaces);
    EXPECT_EQ(model.nb_lines(), c.lines);
    EXPECT_EQ(model.nb_corners(), c.corners);
    EXPECT_EQ(model.nb_blocks(), c.blocks);
    EXPECT_EQ(model.nb_unique_vertices(), c.unique_vertices);
    index_t triangles = 0;
    for (const auto& surface : model.surfaces())
      triangles += surface.get_mesh().nb_polygons();
    // No triangle is lost or duplicated: the surfaces together hold exactly as many triangles as
    // the soup.
    EXPECT_EQ(triangles, c.soup.triangles.size());
    // Every line has two corners as boundaries (one, for a closed loop) and each of its
    // vertices is tied to a vertex of every surface it bounds.
    for (const auto& line : model.lines()) {
      EXPECT_GE(model.boundaries(line.id()).size(), 1u);
      EXPECT_LE(model.boundaries(line.id()).size(), 2u);
      const index_t slot = model.component_slot(line.id());
      for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
        const index_t unique = model.unique_vertex(slot, v);
        // Each unique vertex of the line must have a mesh vertex in every surface incident to that
        // line.
        for (const auto& incidence : model.incidences(line.id())) {
          EXPECT_NE(model.vertex_in_slot(unique, model.component_slot(incidence.id)),
                    NO_ID);
        }
      }
    }
  }
}

// `inner` scaled about the centre of the unit cube and added to `outer` as further
// patches.
fixtures::Soup<3> with_inside(fixtures::Soup<3> outer, const fixtures::Soup<3>& inner,
                              double scale) {
  // Inner indices are shifted past the outer points. Inner patches start one past the largest
  // outer patch, so with outer patches 0 to 5 an inner patch 0 becomes 6.
  const auto first_point = static_cast<index_t>(outer.points.size());
  index_t first_patch = 0;
  for (const index_t patch : outer.patches)
    first_patch = std::max(first_patch, patch + 1);
  for (const auto& p : inner.points) {
    // Scaling about (0.5, 0.5, 0.5) with scale 0.5 maps (0,0,0) to (0.25,0.25,0.25) and (1,1,1) to
    // (0.75,0.75,0.75).
    outer.points.emplace_back(std::array<double, 3>{0.5 + scale * (p.value(0) - 0.5),
                                                    0.5 + scale * (p.value(1) - 0.5),
                                                    0.5 + scale * (p.value(2) - 0.5)});
  }
  for (const auto& t : inner.triangles) {
    outer.triangles.push_back(
        {t[0] + first_point, t[1] + first_point, t[2] + first_point});
  }
  for (const index_t patch : inner.patches) outer.patches.push_back(patch + first_patch);
  return outer;
}

// Blocks are the regions the surfaces enclose: a closed surface or shell of surfaces
// gives one, bounded by them; a shell inside another is a hole of the block around it
// and bounds a block of its own; an open box or a sheet gives none.
TEST(FromPatches, FindsTheBlocksTheSurfacesEnclose) {
  auto open_box = fixtures::cube_soup();
  // Only the first ten triangles are kept, and the patch values are cut to match, so both vectors
  // keep the same length. The test expects what is left to enclose no block.
  open_box.triangles.resize(10);
  open_box.patches.resize(10);
  auto sphere = fixtures::icosphere_soup(2);
  for (auto& p : sphere.points) {
    // Each sphere point p goes to 0.5 + 2p, doubling the sphere and moving its origin to
    // (0.5,0.5,0.5). It is expected to surround the unit cube that is added inside it.
    p = Point<3>{{0.5 + 2 * (p.value(0)), 0.5 + 2 * p.value(1), 0.5 + 2 * p.value(2)}};
  }
  struct Case {
    const char* name;
    fixtures::Soup<3> soup;
    std::vector<std::size_t> boundaries;  // each block's number of boundary surfaces
  };
  const std::vector<Case> cases{
      {"cube", fixtures::cube_soup(), {6}},
      {"sphere of one surface", fixtures::icosphere_soup(2), {1}},
      {"open box", open_box, {}},
      {"sheet", fixtures::grid_soup<3>(3), {}},
      {"square with fin", fixtures::square_with_fin_soup(), {}},
      {"cube inside a sphere", with_inside(sphere, fixtures::cube_soup(), 1.0), {7, 6}},
      {"cube inside a cube",
       with_inside(fixtures::cube_soup(), fixtures::cube_soup(), 0.5),
       {12, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = fixtures::brep(c.soup);
    std::vector<std::size_t> boundaries;
    for (const auto& block : model.blocks()) {
      boundaries.push_back(model.boundaries(block.id()).size());
      for (const auto& surface : model.boundaries(block.id())) {
        EXPECT_EQ(surface.type, ComponentType::surface);
      }
    }
    // Sorting in descending order makes the comparison independent of the order in which blocks
    // are numbered.
    std::sort(boundaries.rbegin(), boundaries.rend());
    EXPECT_EQ(boundaries, c.boundaries);
  }
}

TEST(FromPatches, CubeEdgesBoundTwoFacesAndCornersBoundThreeEdges) {
  const auto cube = fixtures::cube();
  for (const auto& line : cube.lines()) {
    EXPECT_EQ(line.mesh().nb_edges(), 1u);
    EXPECT_EQ(cube.incidences(line.id()).size(), 2u);
    EXPECT_TRUE(cube.internals(line.id()).empty());
  }
  for (const auto& corner : cube.corners()) {
    EXPECT_EQ(cube.incidences(corner.id()).size(), 3u);
    // In a cube, each corner's unique vertex appears in 7 component meshes.
    EXPECT_EQ(cube.component_mesh_vertices(cube.unique_vertex({corner.component_id(), 0}))
                  .size(),
              7u);  // the corner, three lines and three surfaces
  }
  for (const auto& surface : cube.surfaces()) {
    EXPECT_EQ(cube.boundaries(surface.id()).size(), 4u);
  }
}

// Exactly one line, the spine, is incident to three pages. Every other line is a page's outer
// border of three edges.
TEST(FromPatches, BookSpineBoundsThreePages) {
  const auto book = fixtures::book();
  index_t spines = 0;
  for (const auto& line : book.lines()) {
    if (book.incidences(line.id()).size() == 3)
      ++spines;
    else
      EXPECT_EQ(line.mesh().nb_edges(), 3u);  // the outer border of one page
  }
  EXPECT_EQ(spines, 1u);
}

TEST(FromPatches, FinLineLiesInsideTheSquareAndBoundsTheFin) {
  const auto model = fixtures::square_with_fin();
  const auto& square = surface_named(model, "patch 0");
  const auto& fin = surface_named(model, "patch 1");
  // The line where the fin meets the square lies inside the square, as its one internal component,
  // and bounds the fin.
  ASSERT_EQ(model.internals(square.id()).size(), 1u);
  const auto middle = model.internals(square.id())[0];
  EXPECT_EQ(middle.type, ComponentType::line);
  EXPECT_TRUE(model.is_boundary(middle.id, fin.id()));
  EXPECT_EQ(model.boundaries(square.id()).size(), 2u);
  EXPECT_EQ(model.boundaries(fin.id()).size(), 2u);
}

TEST(FromPatches, SectionOfTwoRegions) {
  const auto section = fixtures::two_regions();
  EXPECT_EQ(section.nb_surfaces(), 2u);
  EXPECT_EQ(section.nb_lines(), 3u);
  EXPECT_EQ(section.nb_corners(), 2u);
  index_t shared = 0;
  // Of the three lines, only the one shared by the two regions has two incident surfaces.
  for (const auto& line : section.lines()) {
    if (section.incidences(line.id()).size() == 2) ++shared;
  }
  EXPECT_EQ(shared, 1u);
}

TEST(FromPatches, ClosedLoopGetsOneCorner) {
  // A single square patch: its whole border is one closed line.
  fixtures::Soup<2> soup;
  soup.points = {Point<2>{{0, 0}}, Point<2>{{1, 0}}, Point<2>{{1, 1}}, Point<2>{{0, 1}}};
  soup.triangles = {{0, 1, 2}, {0, 2, 3}};
  // The patch value 7 carries over into the surface's name, "patch 7", as the last check shows.
  soup.patches = {7, 7};
  const auto section = fixtures::section(soup);
  ASSERT_EQ(section.nb_lines(), 1u);
  EXPECT_EQ(section.nb_corners(), 1u);
  const auto& line = *section.lines().begin();
  // A closed border has as many vertices as edges, here 4, and one corner where it starts and
  // ends.
  EXPECT_EQ(line.mesh().nb_edges(), 4u);
  EXPECT_EQ(line.mesh().nb_vertices(), 4u);
  EXPECT_EQ((*section.surfaces().begin()).name(), "patch 7");
}

TEST(FromPatches, BadInputNamesTheElement) {
  const double inf = INFINITY;
  struct Case {
    const char* name;
    fixtures::Soup<3> soup;
    const char* message;
  };
  auto base = fixtures::book_soup();
  // Each copy of the book soup breaks one rule, and its message names the element. The book soup
  // has 6 triangles and 8 points, as the messages show.
  auto sizes = base;
  sizes.patches.pop_back();
  auto range = base;
  range.triangles[3][1] = 99;
  auto repeated = base;
  repeated.triangles[2] = {2, 3, 2};
  auto non_finite = base;
  non_finite.points[5].set_value(1, inf);
  auto flipped = base;
  // Swapping two vertices reverses triangle 1, so it no longer agrees in orientation with its
  // neighbour, triangle 0.
  std::swap(flipped.triangles[1][0], flipped.triangles[1][1]);
  auto non_manifold = base;
  // With all six triangles in patch 0, the spine's edge is used by more than two triangles of one
  // surface.
  non_manifold.patches = {0, 0, 0, 0, 0, 0};
  // One triangle and its reverse: a surface of no area that refining used to crash on.
  fixtures::Soup<3> pillow;
  pillow.points = {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{1, 1, 0}}};
  pillow.triangles = {{0, 1, 2}, {0, 2, 1}};
  pillow.patches = {0, 0};
  for (const auto& c :
       {Case{"sizes differ", sizes, "6 triangles but 5 patch values"},
        Case{"index out of range", range,
             "Triangle 3 uses vertex 99, but there are 8 points"},
        Case{"repeated vertex", repeated, "Triangle 2 repeats a vertex (2, 3, 2)"},
        Case{"not finite", non_finite, "Point 5 has a coordinate that is not finite"},
        Case{"flipped", flipped, "triangles 0 and 1 are not consistently oriented"},
        Case{"non-manifold", non_manifold, "is used by more than two triangles"},
        Case{"repeated triangle", pillow,
             "In patch 0, triangles 0 and 1 have the same three vertices"}}) {
    SCOPED_TRACE(c.name);
    try {
      fixtures::brep(c.soup);
      FAIL() << "no exception";
    } catch (const KarvelException& error) {
      EXPECT_NE(std::string{error.what()}.find(c.message), std::string::npos)
          << error.what();
      // rfind from position 0 matches only at the start, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(std::string{error.what()}.rfind("[brep_from_patches]", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace karvel
