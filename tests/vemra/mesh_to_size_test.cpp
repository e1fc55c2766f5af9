#include <vemra/mesh_to_size.h>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include <karvel/model/checker.h>

#include "fixtures.h"
#include "test_metrics.h"

namespace vemra {
namespace {

using When = TriangleLimitError::When;

// Each limit is refused at the step that finds it, in the error's terms, and what is
// left is sound: the input untouched by a refused estimate, a conforming model where a
// refinement stopped.
TEST(MeshToSize, ALimitIsRefusedWhereItIsFound) {
  const fixtures::ConstantMetric<3> fine{0.02};
  const fixtures::ConstantMetric<3> coarse{2.0};
  struct Case {
    const char* name;
    Meshing meshing;
    const Metric<3>* metric;
    double limit;
    std::optional<When> when;
  };
  const Case cases[] = {
      {"refine within", Meshing::refine, &fine, 1e6, std::nullopt},
      {"refine expected past", Meshing::refine, &fine, 100, When::expected},
      {"remesh within", Meshing::remesh, &fine, 1e6, std::nullopt},
      {"remesh expected past", Meshing::remesh, &fine, 100, When::expected},
      // A coarse size on a fine grid: the estimate is small, the input is held.
      {"remesh coarsening within", Meshing::remesh, &coarse, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = fixtures::brep(fixtures::grid_soup<3>(20));
    const auto before = measure(model);
    MeshToSizeOptions options;
    options.meshing = c.meshing;
    options.max_triangles = c.limit;
    try {
      const auto run = mesh_to_size(model, *c.metric, options);
      ASSERT_FALSE(c.when.has_value());
      EXPECT_TRUE(run.meets_size());
      EXPECT_EQ(run.before.triangles, before.triangles);
      EXPECT_EQ(run.remeshed_model.has_value(), c.meshing == Meshing::remesh);
      EXPECT_TRUE(karvel::check_model(run.output(model)).ok());
      EXPECT_EQ(run.after.triangles, measure(run.output(model)).triangles);
    } catch (const TriangleLimitError& error) {
      ASSERT_TRUE(c.when.has_value()) << error.what();
      EXPECT_EQ(error.when(), *c.when);
      EXPECT_EQ(error.limit(), c.limit);
      EXPECT_GT(error.triangles(), c.limit);
      EXPECT_EQ(measure(model).triangles, before.triangles);
    }
  }
}

// Left at the default, the limit is what fits in half of the memory for the run's kind:
// a remeshing's peak takes about twice a refinement's bytes a triangle, and four times
// with a tolerance. (Remeshing to the refinement's default could take all the memory.)
TEST(MeshToSize, TheDefaultLimitFitsTheRun) {
  const double refining = default_max_triangles();
  struct Case {
    const char* name;
    Meshing meshing;
    double tolerance, limit;
  };
  for (const Case& c : {Case{"refine", Meshing::refine, 0, refining},
                        Case{"remesh", Meshing::remesh, 0, std::floor(refining / 2)},
                        Case{"remesh within a tolerance", Meshing::remesh, 0.01,
                             std::floor(refining / 4)}}) {
    SCOPED_TRACE(c.name);
    auto input = fixtures::brep(fixtures::grid_soup<3>(2));
    // Asked for 1.5 times the limit (estimates go as 1 / h^2): refused at once.
    const double at_fine =
        estimate_triangles(input, fixtures::ConstantMetric<3>{1e-3}, c.meshing);
    const fixtures::ConstantMetric<3> tiny{1e-3 * std::sqrt(at_fine / (1.5 * c.limit))};
    MeshToSizeOptions options;
    options.meshing = c.meshing;
    options.tolerance = c.tolerance;
    options.progress = [](const MeshToSizeProgress&) { return false; };  // if let run
    try {
      mesh_to_size(input, tiny, options);
      ADD_FAILURE() << "not refused";
    } catch (const TriangleLimitError& error) {
      EXPECT_EQ(error.when(), When::expected);
      EXPECT_EQ(error.limit(), c.limit);
    }
  }
}

// A refinement that grows past the limit its estimate kept within stops there, a
// conforming model; the caller's own stop is a run that says `stopped`.
TEST(MeshToSize, ARefinementStopsConforming) {
  const fixtures::GradedMetric<3> size{0.002,
                                       1.0};  // far finer near x = 0 than on average
  const double estimate = estimate_triangles(fixtures::brep(fixtures::grid_soup<3>(4)),
                                             size, Meshing::refine);
  struct Case {
    const char* name;
    double limit;
    std::size_t stop_after_splits;
    bool reached;
  };
  const Case cases[] = {
      {"past the limit", 1.5 * estimate, 1u << 30, true},
      {"stopped by the caller", 1e6, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = fixtures::brep(fixtures::grid_soup<3>(4));
    MeshToSizeOptions options;
    options.max_triangles = c.limit;
    options.progress = [&](const MeshToSizeProgress& progress) {
      EXPECT_LE(double(progress.triangles), c.limit);
      EXPECT_EQ(progress.estimate, estimate);
      return progress.splits < c.stop_after_splits;
    };
    try {
      const auto run = mesh_to_size(model, size, options);
      EXPECT_FALSE(c.reached);
      EXPECT_TRUE(run.stopped);
      EXPECT_TRUE(run.meets_size());  // a stopped run makes no claim
    } catch (const TriangleLimitError& error) {
      EXPECT_TRUE(c.reached) << error.what();
      EXPECT_EQ(error.when(), When::reached);
    }
    EXPECT_TRUE(karvel::check_model(model).ok());
  }
}

// The histograms count every triangle's smallest angle and every edge once, where they
// fall: a grid's right isosceles triangles all at 45 degrees, its edges at 1 and sqrt 2
// of the size.
TEST(MeshToSize, HistogramsCountWhereTheValuesFall) {
  const auto model = fixtures::brep(fixtures::grid_soup<3>(4));
  const auto measured = shape(model, fixtures::ConstantMetric<3>{0.25});
  const auto& angles = measured.smallest_angles.counts;
  ASSERT_EQ(angles.size(), 30u);
  EXPECT_EQ(angles[22], 32u);  // (44, 46] degrees
  const auto& lengths = measured.edge_lengths.counts;
  ASSERT_EQ(lengths.size(), 30u);
  EXPECT_EQ(lengths[10], 40u);  // the 40 sides, at 1
  EXPECT_EQ(lengths[14], 16u);  // the 16 diagonals, at 1.41
}

}  // namespace
}  // namespace vemra
