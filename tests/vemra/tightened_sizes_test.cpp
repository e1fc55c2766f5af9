#include "tightened_sizes.h"

#include <gtest/gtest.h>

#include "test_metrics.h"

namespace vemra {
namespace {

using isotropic_remeshing::Vec3;

// Cuts of sizes far apart (a thousandth and a thousand) lower the field inside their
// radius, ease back to it by twice the radius, and the deepest holds where they meet;
// the field is untouched elsewhere. (Filed in cells as wide as the first cuts', the
// large cut would have taken 10^18 of them.)
TEST(TightenedSizes, CutsOfAnyRadiusLowerTheSizesAroundThem) {
  const fixtures::ConstantMetric<3> field{2.0};
  TightenedSizes sizes{field};
  sizes.cut({{{0, 0, 0}, 1e-3, 0.5}});
  sizes.cut({{{10, 0, 0}, 1e3, 0.8}, {{0, 0, 0}, 1e-3, 0.25}});
  struct Case {
    const char* where;
    Vec3 point;
    double size;
  };
  for (const Case& c :
       {Case{"small cut's centre", {0, 0, 0}, 0.5},
        Case{"halfway out of the deeper small cut", {1.5e-3, 0, 0}, 0.625 * 2},
        Case{"inside the large cut", {500, 0, 0}, 1.6},
        Case{"halfway out of the large cut", {1510, 0, 0}, 1.8},
        Case{"past both", {0, 3000, 0}, 2.0}}) {
    SCOPED_TRACE(c.where);
    EXPECT_NEAR(sizes.point_metric(karvel::Point<3>{c.point}), c.size, 1e-12);
  }
}

}  // namespace
}  // namespace vemra
