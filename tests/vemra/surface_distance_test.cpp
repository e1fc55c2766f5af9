#include <cmath>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <karvel/model/brep.h>
#include <vemra/measures.h>

#include "fixtures.h"

namespace vemra {
namespace {

using fixtures::Soup;

// The unit square of n x n cells, lifted by `lift`, or folded into a roof whose ridge
// at x = 1/2 stands `ridge` high.
Soup<3> sheet(karvel::index_t cells, double lift, double ridge) {
  auto soup = fixtures::grid_soup<3>(cells);
  for (auto& point : soup.points) {
    const double x = point.value(0), y = point.value(1);
    point = karvel::Point<3>{{x, y, lift + ridge * (1 - std::abs(2 * x - 1))}};
  }
  return soup;
}

// Each way on its own: a ridge's top, a chord's middle, a fine surface bending between
// a coarse one's vertices, where no vertex of the other lies. A sampled largest distance
// is never over the true one, and within a grid step's rise of it (`short_by`: at most
// 0.12 on a grid of 1/3 across a 45-degree slope, 0.03 on a grid of 1/12).
TEST(SurfaceDistance, FindsWhereTwoSurfacesPartMost) {
  const double half_diagonal = 0.5 / std::sqrt(2.0);
  struct Case {
    const char* name;
    Soup<3> input, output;
    double output_to_input, input_to_output;  // the true largest distances
    double short_by;                          // how far below them a sampling may be
  };
  const Case cases[] = {
      {"the same sheet", sheet(4, 0, 0), sheet(4, 0, 0), 0, 0, 0},
      {"a sheet lifted", sheet(4, 0, 0), sheet(8, 0.1, 0), 0.1, 0.1, 0},
      // The flat sheet is the roof's chord: its middle lies half_diagonal below the
      // roof's two sides, the ridge 0.5 above it; at the borders they meet.
      {"a roof over its chord", sheet(2, 0, 0.5), sheet(1, 0, 0), half_diagonal, 0.5,
       0.12},
      {"a fine roof over a coarse chord", sheet(16, 0, 0.5), sheet(1, 0, 0),
       half_diagonal, 0.5, 0.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto distance =
        surface_distance(fixtures::brep(c.input), fixtures::brep(c.output));
    for (const auto& [found, expected] :
         {std::pair{distance.output_to_input, c.output_to_input},
          std::pair{distance.input_to_output, c.input_to_output}}) {
      EXPECT_LE(found.max, expected + 1e-12);
      EXPECT_GE(found.max, expected - c.short_by - 1e-12);
      // Where the two part evenly, the mean is the distance; else it lies below.
      if (c.short_by == 0) {
        EXPECT_NEAR(found.mean, expected, 1e-12);
      } else {
        EXPECT_GT(found.mean, 0);
        EXPECT_LT(found.mean, found.max);
      }
    }
  }
}

TEST(SurfaceDistance, RefusesAModelWithoutTrianglesBesideOneWith) {
  const karvel::BRep empty;
  const auto some = fixtures::brep(sheet(2, 0, 0));
  EXPECT_THROW(surface_distance(empty, some), std::invalid_argument);
  EXPECT_THROW(surface_distance(some, empty), std::invalid_argument);
  EXPECT_EQ(surface_distance(empty, empty).input_to_output.max, 0);
}

}  // namespace
}  // namespace vemra
