#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remesh/crease_cut.h"
#include "remesher_mesh.h"

namespace vemra::isotropic_remeshing {
namespace {

// The regions a surface's creases part it into and the chains between them: a cube of
// one patch falls into its six faces, parted by its twelve edges from corner to corner; a
// tube of five sides into five strips, parted by five loops; a sphere stays whole.
TEST(CreaseCut, PartsASurfaceAlongItsCreases) {
  struct Case {
    std::string name;
    fixtures::Soup<3> soup;
    std::size_t regions, chains;
    bool closed;  // the chains are loops
    std::size_t chain_vertices;
  };
  const std::vector<Case> cases{
      {"cube of one patch", fixtures::one_patch_cube_soup(4), 6, 12, false, 5},
      {"five-sided torus", fixtures::torus_soup(24, 5, 1, 0.2), 5, 5, true, 25},
      {"sphere", fixtures::icosphere_soup(2), 1, 0, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = fixtures::remesher_mesh(c.soup);
    const auto cut = cut_at_creases(
        mesh.points, mesh.triangles, mesh.beside, 40 * M_PI / 180,
        [](const Vec3&) { return 0.01; }, [](index_t, index_t) { return false; },
        [](index_t) { return false; });
    ASSERT_EQ(cut.regions.size(), c.regions);
    // Every triangle in one region, the regions of one size each.
    std::vector<int> held(mesh.triangles.size(), 0);
    for (const auto& region : cut.regions) {
      EXPECT_EQ(region.size(), mesh.triangles.size() / c.regions);
      EXPECT_TRUE(std::is_sorted(region.begin(), region.end()));
      for (const index_t t : region) ++held[t];
    }
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](int n) { return n == 1; }));
    ASSERT_EQ(cut.chains.size(), c.chains);
    for (const auto& chain : cut.chains) {
      EXPECT_EQ(chain.closed, c.closed);
      EXPECT_EQ(chain.vertices.size(), c.chain_vertices);
      if (chain.closed) {
        EXPECT_EQ(chain.vertices.front(), chain.vertices.back());
      }
    }
  }
}

// A relief as a scanner leaves it (cells 0.025), its noise tilting one edge in a hundred
// past the feature angle: sharp edges alone, a few together, and four round a pair of
// facets. At 0.1 none of them is a crease; at a size far finer than the noise, the four
// part the pair off.
TEST(CreaseCut, LeavesTheNoiseOfAScanWhole) {
  std::vector<double> lines;
  for (int k = 0; k <= 40; ++k) lines.push_back(k / 40.0);
  const auto mesh =
      fixtures::remesher_mesh(fixtures::scanned_relief_soup(lines, 0.2, 0.01));
  for (const double size : {0.1, 0.001}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const auto cut = cut_at_creases(
        mesh.points, mesh.triangles, mesh.beside, 40 * M_PI / 180,
        [size](const Vec3&) { return size; }, [](index_t, index_t) { return false; },
        [](index_t) { return false; });
    EXPECT_EQ(cut.regions.size(), size > 0.01 ? 1u : 2u);
    EXPECT_EQ(cut.chains.size(), size > 0.01 ? 0u : 1u);
  }
}

}  // namespace
}  // namespace vemra::isotropic_remeshing
