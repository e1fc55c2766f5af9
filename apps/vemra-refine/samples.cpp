// The samples are lattices: every node (i, j, k) of a box, with the node heights bent so
// that one lattice layer follows a curved horizon; the fault is one lattice plane. The
// faces of the lattice on the box, the horizon and the fault are the patches.

#include "samples.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <karvel/model/from_patches.h>
#include <karvel/model/model_builder.h>

namespace vemra::tool {
namespace {

using karvel::ComponentType;
using karvel::Point;

// The ratio of a circle's circumference to its diameter, used by the horizon curves below.
constexpr double pi = 3.14159265358979323846;

// The horizon surface stays between 0.33 and 0.57. For example, at x = 0.25 and y = 0, sin(π/2) ·
// cos(0) = 1, so z = 0.57. Because the surface stays inside (0, 1), the bent lattice layers below
// and above it keep their order.
double horizon_height(double x, double y) {
  return 0.45 + 0.12 * std::sin(2 * pi * x) * std::cos(pi * y);
}

// The size grows linearly with the vertical distance from the horizon surface. It is 0.008 on the
// horizon, and at a distance of 0.5 it is 0.008 + 0.06 = 0.068.
class NearHorizon3 : public Metric<3> {
 public:
  double point_metric(const Point<3>& p) const override {
    return 0.008 + 0.12 * std::fabs(p.value(2) - horizon_height(p.value(0), p.value(1)));
  }
};

// Over x in [0, 2], the lower horizon stays in [0.35, 0.43] and the upper in [0.65, 0.75], so the
// two curves never meet.
double lower_horizon(double x) { return 0.35 + 0.08 * std::sin(pi * x); }
double upper_horizon(double x) { return 0.7 + 0.05 * std::cos(1.5 * pi * x); }

// The size depends on the y distance to whichever horizon is nearer, so it is finest along both
// curves.
class NearHorizons2 : public Metric<2> {
 public:
  double point_metric(const Point<2>& p) const override {
    const double x = p.value(0), y = p.value(1);
    return 0.006 + 0.1 * std::min(std::fabs(y - lower_horizon(x)),
                                  std::fabs(y - upper_horizon(x)));
  }
};

// Adds the two triangles of a lattice quad, in a fixed turning order.
void add_quad(std::vector<std::array<index_t, 3>>& triangles,
              std::vector<index_t>& patches, index_t a, index_t b, index_t c, index_t d,
              index_t patch) {
  // Both triangles share the diagonal a–c and keep the turning order a, b, c, d, so they face the
  // same way as the quad.
  triangles.push_back({a, b, c});
  triangles.push_back({a, c, d});
  patches.insert(patches.end(), {patch, patch});
}

}  // namespace

Sample<karvel::BRep, 3> layers_sample() {
  // The fault is the lattice plane i = 4 (x = 0.5). The horizon is the lattice layer k = 3.
  constexpr index_t nx = 8, ny = 6, nz = 6, fault = 4, horizon = 3;
  // k varies fastest, then j, then i, which matches the order in which the loops below push
  // points. For example, node(1, 0, 0) = 1 · 7 · 7 = 49.
  const auto node = [](index_t i, index_t j, index_t k) {
    return (i * (ny + 1) + j) * (nz + 1) + k;
  };
  std::vector<Point<3>> points;
  for (index_t i = 0; i <= nx; ++i) {
    for (index_t j = 0; j <= ny; ++j) {
      const double x = double(i) / nx, y = double(j) / ny;
      const double h = horizon_height(x, y);
      for (index_t k = 0; k <= nz; ++k) {
        // Layers 0 to 3 split [0, h] into three equal steps, and layers 3 to 6 split [h, 1], so
        // layer 3 lies exactly on the horizon. For example, with h = 0.45, k = 4 gives 0.45 + 0.55
        // / 3 ≈ 0.633.
        const double z = k <= horizon
                             ? h * k / horizon
                             : h + (1 - h) * double(k - horizon) / (nz - horizon);
        points.push_back(Point<3>{{x, y, z}});
      }
    }
  }
  // The enumerators run 0 to 19 and index both `names` and the per-patch surface ids below.
  enum Patch : index_t {
    bottom_west,
    bottom_east,
    top_west,
    top_east,
    west_lower,
    west_upper,
    east_lower,
    east_upper,
    south_west_lower,
    south_west_upper,
    south_east_lower,
    south_east_upper,
    north_west_lower,
    north_west_upper,
    north_east_lower,
    north_east_upper,
    horizon_west,
    horizon_east,
    fault_lower,
    fault_upper,
    nb_patches
  };
  const char* names[nb_patches] = {
      "bottom west",      "bottom east",      "top west",         "top east",
      "west lower",       "west upper",       "east lower",       "east upper",
      "south west lower", "south west upper", "south east lower", "south east upper",
      "north west lower", "north west upper", "north east lower", "north east upper",
      "horizon west",     "horizon east",     "fault lower",      "fault upper"};
  std::vector<std::array<index_t, 3>> triangles;
  std::vector<index_t> patches;
  // Cells with i < 4 lie west of the fault.
  const auto side = [](index_t i, index_t west, index_t east) {
    return i < fault ? west : east;
  };
  // Cells with k < 3 lie below the horizon.
  const auto layer = [](index_t k, index_t lower, index_t upper) {
    return k < horizon ? lower : upper;
  };
  for (index_t i = 0; i < nx; ++i) {
    for (index_t j = 0; j < ny; ++j) {
      // Horizontal quads sit at three levels: the bottom (k = 0), the top (k = nz) and the horizon
      // (k = 3). Each level is split only by the fault.
      for (const index_t k : {index_t{0}, nz, horizon}) {
        const index_t patch = k == 0    ? side(i, bottom_west, bottom_east)
                              : k == nz ? side(i, top_west, top_east)
                                        : side(i, horizon_west, horizon_east);
        add_quad(triangles, patches, node(i, j, k), node(i + 1, j, k),
                 node(i + 1, j + 1, k), node(i, j + 1, k), patch);
      }
    }
  }
  for (index_t j = 0; j < ny; ++j) {
    for (index_t k = 0; k < nz; ++k) {
      // Vertical quads sit in the west wall, the east wall and the fault plane, and each is split
      // only by the horizon.
      for (const index_t i : {index_t{0}, nx, fault}) {
        const index_t patch = i == 0    ? layer(k, west_lower, west_upper)
                              : i == nx ? layer(k, east_lower, east_upper)
                                        : layer(k, fault_lower, fault_upper);
        add_quad(triangles, patches, node(i, j, k), node(i, j + 1, k),
                 node(i, j + 1, k + 1), node(i, j, k + 1), patch);
      }
    }
  }
  // The south (j = 0) and north (j = ny) walls are split by both the fault and the horizon, which
  // gives four patches per wall.
  for (index_t i = 0; i < nx; ++i) {
    for (index_t k = 0; k < nz; ++k) {
      for (const index_t j : {index_t{0}, ny}) {
        const index_t patch = j == 0
                                  ? side(i, layer(k, south_west_lower, south_west_upper),
                                         layer(k, south_east_lower, south_east_upper))
                                  : side(i, layer(k, north_west_lower, north_west_upper),
                                         layer(k, north_east_lower, north_east_upper));
        add_quad(triangles, patches, node(i, j, k), node(i, j, k + 1),
                 node(i + 1, j, k + 1), node(i + 1, j, k), patch);
      }
    }
  }
  // The description string restates the formula of NearHorizon3 for the summary.
  Sample<karvel::BRep, 3> sample{karvel::brep_from_patches(points, triangles, patches),
                                 std::make_unique<NearHorizon3>(),
                                 "0.008 + 0.12 * |z - horizon(x, y)|"};
  karvel::BRepBuilder builder{sample.model};
  std::vector<karvel::uuid> surface_of_patch;
  // The i-th surface the model lists is taken to be patch i. Both the naming loop and the block
  // lookup depend on this order.
  for (const auto& surface : sample.model.surfaces())
    surface_of_patch.push_back(surface.id());
  for (index_t patch = 0; patch < nb_patches; ++patch) {
    builder.set_name({ComponentType::surface, surface_of_patch[patch]}, names[patch]);
  }
  // Each expected block is listed by its six bounding patches. The lists are compared after
  // sorting, so their order here does not matter.
  const std::vector<std::pair<const char*, std::vector<index_t>>> blocks{
      {"west lower",
       {bottom_west, west_lower, south_west_lower, north_west_lower, horizon_west,
        fault_lower}},
      {"west upper",
       {top_west, west_upper, south_west_upper, north_west_upper, horizon_west,
        fault_upper}},
      {"east lower",
       {bottom_east, east_lower, south_east_lower, north_east_lower, horizon_east,
        fault_lower}},
      {"east upper",
       {top_east, east_upper, south_east_upper, north_east_upper, horizon_east,
        fault_upper}}};
  // The blocks the model found between its surfaces, named.
  for (const auto& block : sample.model.blocks()) {
    // These are the ids of the surfaces that bound the block the model found.
    std::vector<karvel::uuid> bounding;
    for (const auto& surface : sample.model.boundaries(block.id())) {
      bounding.push_back(surface.id);
    }
    // Sorting turns the comparison below into a set comparison.
    std::sort(bounding.begin(), bounding.end());
    const auto named = std::find_if(blocks.begin(), blocks.end(), [&](const auto& entry) {
      std::vector<karvel::uuid> expected;
      for (const index_t patch : entry.second)
        expected.push_back(surface_of_patch[patch]);
      std::sort(expected.begin(), expected.end());
      return expected == bounding;
    });
    // Throws if a found block's boundary matches none of the four lists, or if the model did not
    // find exactly four blocks.
    if (named == blocks.end() || sample.model.nb_blocks() != blocks.size()) {
      throw std::logic_error{
          "sample:layers: the blocks between its surfaces are not its own"};
    }
    builder.set_name(block.component_id(), named->first);
  }
  return sample;
}

// The lattice has 12 columns over x in [0, 2], with the fault at column 6 (x = 1). It has 9 rows,
// with rows 3 and 6 on the lower and upper horizons.
Sample<karvel::Section, 2> section_sample() {
  constexpr index_t nx = 12, ny = 9, fault = 6, lower = 3, upper = 6;
  std::vector<Point<2>> points;
  for (index_t i = 0; i <= nx; ++i) {
    const double x = 2.0 * i / nx;
    const double h1 = lower_horizon(x), h2 = upper_horizon(x);
    for (index_t j = 0; j <= ny; ++j) {
      // Rows 0–3 span [0, h1], rows 3–6 span [h1, h2] and rows 6–9 span [h2, 1]. For example, at x
      // = 0, h1 = 0.35 and h2 = 0.75, so row 5 gives 0.35 + 0.4 · 2/3 ≈ 0.617.
      const double y = j <= lower   ? h1 * j / lower
                       : j <= upper ? h1 + (h2 - h1) * double(j - lower) / (upper - lower)
                                    : h2 + (1 - h2) * double(j - upper) / (ny - upper);
      points.push_back(Point<2>{{x, y}});
    }
  }
  const char* names[6] = {"west bottom layer", "west middle layer", "west top layer",
                          "east bottom layer", "east middle layer", "east top layer"};
  std::vector<std::array<index_t, 3>> triangles;
  std::vector<index_t> patches;
  for (index_t i = 0; i < nx; ++i) {
    for (index_t j = 0; j < ny; ++j) {
      // Patches 0–2 are the west layers and 3–5 the east layers. For example, cell i = 7, j = 4 is
      // in layer 1, so it gets patch 4, "east middle layer".
      const index_t layer = j < lower ? 0 : j < upper ? 1 : 2;
      const index_t patch = (i < fault ? 0 : 3) + layer;
      // j varies fastest, so moving one column along adds ny + 1 = 10.
      const index_t a = i * (ny + 1) + j;
      const index_t b = (i + 1) * (ny + 1) + j;
      // The corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1) run counterclockwise in the (x,
      // y) plane.
      add_quad(triangles, patches, a, b, b + 1, a + 1, patch);
    }
  }
  Sample<karvel::Section, 2> sample{
      karvel::section_from_patches(points, triangles, patches),
      std::make_unique<NearHorizons2>(),
      "0.006 + 0.1 * distance to the nearer horizon (in y)"};
  karvel::SectionBuilder builder{sample.model};
  index_t patch = 0;
  // The ids are gathered before any renaming. Names are then given in the order the model lists
  // its surfaces, taken as patch order.
  std::vector<karvel::uuid> ids;
  for (const auto& surface : sample.model.surfaces()) ids.push_back(surface.id());
  for (const auto& id : ids)
    builder.set_name({ComponentType::surface, id}, names[patch++]);
  return sample;
}

}  // namespace vemra::tool
