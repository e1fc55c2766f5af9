#include <vemra/tolerance_metric.h>

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "test_metrics.h"

namespace vemra {
namespace {

using fixtures::ConstantMetric;
using fixtures::Soup;

// The unit square of n x n cells with a round bump of height `height` at its centre.
Soup<3> bumped_square(karvel::index_t cells, double height) {
  auto soup = fixtures::grid_soup<3>(cells);
  for (auto& point : soup.points) {
    const double x = point.value(0), y = point.value(1);
    const double r2 = (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5);
    point = karvel::Point<3>{{x, y, height * std::exp(-r2 / 0.01)}};
  }
  return soup;
}

TEST(ToleranceMetric, RefusesWhatItCannotUse) {
  const auto input = fixtures::brep(bumped_square(4, 0.1));
  const ConstantMetric<3> metric{0.1};
  struct Case {
    const char* name;
    double tolerance, gradation, feature_angle;
  };
  for (const Case& c :
       {Case{"negative tolerance", -1e-3, 0, 40},
        Case{"tolerance not a number", std::nan(""), 0, 40},
        Case{"infinite tolerance", INFINITY, 0, 40}, Case{"gradation of 1", 0.01, 1, 40},
        Case{"gradation below 1", 0, 0.5, 40},
        Case{"infinite gradation", 0, INFINITY, 40}, Case{"feature angle 0", 0.01, 0, 0},
        Case{"tolerance under the coordinates' precision", 1e-15, 0, 40}}) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(
        ToleranceMetric(input, metric, c.tolerance, c.gradation, c.feature_angle),
        std::invalid_argument);
  }
}

// Where the input neither bends nor its curves turn, and with no gradation, the sizes
// are the metric's, bit for bit; so they are everywhere with both options off.
TEST(ToleranceMetric, AFlatInputKeepsTheMetric) {
  const ConstantMetric<3> metric{0.037};
  for (const auto& [name, soup, tolerance] :
       {std::tuple{"flat square", bumped_square(8, 0), 1e-4},
        std::tuple{"bump, both off", bumped_square(8, 0.1), 0.0}}) {
    SCOPED_TRACE(name);
    const ToleranceMetric sizes{fixtures::brep(soup), metric, tolerance, 0, 40};
    for (const double x : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      for (const double y : {0.0, 0.41, 0.5, 1.0}) {
        EXPECT_EQ(sizes.point_metric(Point<3>{{x, y, 0}}), 0.037);
      }
    }
  }
}

// The bump asks for small sizes at its top, none far from it. Away from the top the
// sizes grow by at most 0.5 per unit of length, or 0.2 graded by 1.2 (on a grid of
// cells of 1/40, give or take the interpolation between them).
TEST(ToleranceMetric, SizesGrowSlowlyAwayFromABend) {
  const auto input = fixtures::brep(bumped_square(40, 0.1));
  const ConstantMetric<3> metric{0.2};
  const ToleranceMetric ungraded{input, metric, 1e-4, 0, 40};
  const ToleranceMetric graded{input, metric, 1e-4, 1.2, 40};
  const auto on_input = [](double x) {
    return Point<3>{{x, 0.5, 0.1 * std::exp(-(x - 0.5) * (x - 0.5) / 0.01)}};
  };
  for (const auto& [sizes, slope] :
       {std::pair{&ungraded, 0.5}, std::pair{&graded, 0.2}}) {
    SCOPED_TRACE("slope " + std::to_string(slope));
    const double top = sizes->point_metric(on_input(0.5));
    EXPECT_LT(top, 0.05);
    for (double x = 0.5; x <= 1.0; x += 0.0125) {
      EXPECT_LE(sizes->point_metric(on_input(x)),
                top + slope * (x - 0.5) * 1.1 + 0.2 / 40)
          << "at x = " << x;
    }
  }
  EXPECT_LT(graded.point_metric(on_input(0.8)), ungraded.point_metric(on_input(0.8)));
}

}  // namespace
}  // namespace vemra
