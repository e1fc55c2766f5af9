/*
 * Tests the splitter's candidate queue through `SplitterAccess`, which adds records, fills from a
 * model and drains in pop order. Single-triangle sections with a `ConstantMetric` test how a
 * candidate is chosen, the strict length test, invalid sizes and tie order. Cube and grid B-reps
 * with a `ThrowingMetric` test that the parallel fill is complete and thread-count independent,
 * and that its failures reach the caller. The `tbb::global_control` objects cap the pool only
 * while they live.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <karvel/model/checker.h>
#include <vemra/remeshing/detail/splitter_impl.h>

#include "fixtures.h"
#include "splitter_access.h"
#include "test_metrics.h"

namespace vemra::detail {

namespace {

using karvel::BRep;
using karvel::Section;
using BRepSplitter = Splitter<BRep, hollent::BRepGeometricModifier, 3>;
using SectionSplitter = Splitter<Section, hollent::SectionGeometricModifier, 2>;

using ConstantMetric = fixtures::ConstantMetric<2>;

// One triangle in its own section, built from three points.
Section single_triangle(const Point<2>& a, const Point<2>& b, const Point<2>& c) {
  karvel::Section section;
  karvel::SectionBuilder builder{section};
  const auto id = builder.add_surface();
  auto mesh = builder.triangulated_surface_builder(id);
  // Points are created in the order a, b, c, so they take indices 0, 1, 2, which the triangle then
  // names.
  for (const auto& p : {a, b, c}) mesh.create_point(p);
  mesh.create_triangle({0, 1, 2});
  return section;
}

// The cast is of a reference, so a first surface whose mesh is not a `TriangulatedSurface<2>`
// makes it throw `std::bad_cast` instead of returning null.
const karvel::TriangulatedSurface<2>& only_mesh(const Section& section) {
  return dynamic_cast<const karvel::TriangulatedSurface<2>&>(
      (*section.surfaces().begin()).get_mesh());
}

TEST(TriangleToSplit, LongestEdgeLowestIndexOnTiesAndMidpoint) {
  // Edges 0, 1, 2 of lengths 3, 5, 5.
  const auto section =
      single_triangle(Point<2>{{0, 0}}, Point<2>{{3, 0}}, Point<2>{{0, 4}});
  const SectionSplitter::TriangleToSplit candidate{uuid{}, only_mesh(section), 0};
  // The chosen edge runs from (3, 0) to (0, 4), of length 5, so the split point is its midpoint
  // (1.5, 2).
  EXPECT_EQ(candidate.edge, (PolygonEdge{0, 1}));
  EXPECT_DOUBLE_EQ(candidate.length, 5.0);
  EXPECT_EQ(candidate.point, (Point<2>{{1.5, 2.0}}));

  // All three points coincide, so every edge has length 0 and no edge is picked: the edge is
  // default, the length 0, and the point the origin rather than (1, 1).
  const auto collapsed =
      single_triangle(Point<2>{{1, 1}}, Point<2>{{1, 1}}, Point<2>{{1, 1}});
  const SectionSplitter::TriangleToSplit none{uuid{}, only_mesh(collapsed), 0};
  EXPECT_EQ(none.edge, PolygonEdge{});
  EXPECT_EQ(none.length, 0.0);
  EXPECT_EQ(none.point, (Point<2>{{0, 0}}));
}

// The longest edge is 5, queued only if 5 > 2 * size: 2.5 gives 5, not above, so not queued;
// 2.4999999 gives 4.9999998, queued; 10 gives 20, not queued.
TEST(AddToQueue, StrictTestAgainstTwiceTheSize) {
  auto section = single_triangle(Point<2>{{0, 0}}, Point<2>{{3, 0}}, Point<2>{{0, 4}});
  struct Case {
    const char* name;
    double size;
    bool queued;
  };
  for (const auto& c :
       {Case{"exactly twice", 2.5, false}, Case{"just above", 2.4999999, true},
        Case{"far below", 10.0, false}}) {
    SCOPED_TRACE(c.name);
    const ConstantMetric metric{c.size};
    SectionSplitter splitter{section, metric};
    SplitterAccess<SectionSplitter>::add(
        splitter, SectionSplitter::TriangleToSplit{uuid{}, only_mesh(section), 0});
    EXPECT_EQ(SplitterAccess<SectionSplitter>::drain(splitter).size(),
              c.queued ? 1u : 0u);
  }
}

// NaN and infinity would pass as "never split", zero and below would never end: each is
// an error wherever it is read, even on a triangle of no length.
TEST(AddToQueue, SizeThatIsNotPositiveAndFiniteIsAnError) {
  // Each bad size is tried on a real and a collapsed triangle, since a length of 0 must not let
  // the size go unchecked.
  for (const double size : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    for (const bool collapsed : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (collapsed ? " collapsed" : ""));
      auto section =
          collapsed
              ? single_triangle(Point<2>{{1, 1}}, Point<2>{{1, 1}}, Point<2>{{1, 1}})
              : single_triangle(Point<2>{{0, 0}}, Point<2>{{3, 0}}, Point<2>{{0, 4}});
      const ConstantMetric metric{size};
      SectionSplitter splitter{section, metric};
      try {
        SplitterAccess<SectionSplitter>::add(
            splitter, SectionSplitter::TriangleToSplit{uuid{}, only_mesh(section), 0});
        FAIL() << "no exception";
      } catch (const InvalidSizeError& error) {
        // The message names the candidate's point: the midpoint (1.5 2) for the real triangle, the
        // default origin for the collapsed one.
        const char* where = collapsed ? "(0 0)" : "(1.5 2)";
        EXPECT_NE(std::string{error.what()}.find(where), std::string::npos)
            << error.what();
      }
      // The whole refinement reports it too, instead of running forever or passing.
      EXPECT_THROW(splitter.split(), InvalidSizeError);
    }
  }
}

// Records with chosen lengths: tag in the point's x, length as given.
SectionSplitter::TriangleToSplit record(const Section& section, double length,
                                        double tag) {
  // A real candidate is built first, then its length and point are overwritten, so the queue
  // orders it by the given length and its x shows which push it was.
  SectionSplitter::TriangleToSplit r{uuid{}, only_mesh(section), 0};
  r.length = length;
  r.point = Point<2>{{tag, 0}};
  return r;
}

TEST(SplitQueue, TieRulesOfPushAndPop) {
  auto section = single_triangle(Point<2>{{0, 0}}, Point<2>{{1, 0}}, Point<2>{{0, 1}});
  const ConstantMetric metric{1e-3};
  struct Case {
    std::vector<std::pair<double, double>> pushes;  // (length, tag) in push order
    std::vector<double> popped_tags;
  };
  // With only equal lengths, or a longer one first, the 7s pop in push order; once a shorter 5
  // follows them, the later 7 pops first, so ties are not kept first-in first-out.
  for (const auto& c :
       {Case{{{7, 1}, {7, 2}}, {1, 2}}, Case{{{10, 0}, {7, 1}, {7, 2}}, {0, 1, 2}},
        Case{{{10, 0}, {7, 1}, {7, 2}, {5, 3}}, {0, 2, 1, 3}}}) {
    SCOPED_TRACE(c.pushes.size());
    SectionSplitter splitter{section, metric};
    for (const auto& [length, tag] : c.pushes) {
      SplitterAccess<SectionSplitter>::add(splitter, record(section, length, tag));
    }
    std::vector<double> tags;
    for (const auto& r : SplitterAccess<SectionSplitter>::drain(splitter)) {
      tags.push_back(r.point.value(0));
    }
    EXPECT_EQ(tags, c.popped_tags);
  }
}

TEST(ParallelSplitQueue, ManyThreadsPushingLoseNothing) {
  auto section = single_triangle(Point<2>{{0, 0}}, Point<2>{{1, 0}}, Point<2>{{0, 1}});
  const ConstantMetric metric{1e-3};
  SectionSplitter splitter{section, metric};
  constexpr int count = 20000;
  // Lengths cycle through 1 to 97, all far above 2 * 1e-3, so every one of the 20000 concurrent
  // adds must be queued and come out by non-increasing length.
  tbb::parallel_for(0, count, [&](int i) {
    SplitterAccess<SectionSplitter>::add(splitter, record(section, 1.0 + i % 97, i));
  });
  const auto records = SplitterAccess<SectionSplitter>::drain(splitter);
  ASSERT_EQ(records.size(), std::size_t{count});
  EXPECT_TRUE(
      std::is_sorted(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.length > b.length; }));
}

// Sizes by position; throws, naming the point, at one chosen point or everywhere.
class ThrowingMetric : public Metric<3> {
 public:
  double point_metric(const Point<3>& point) const override {
    // The point comparison is exact, so only a point equal to `bad_point` throws; the message is
    // built by `failure_at`, which tests compare against.
    if (everywhere || point == bad_point) throw std::runtime_error{failure_at(point)};
    return size;
  }
  static std::string failure_at(const Point<3>& point) {
    std::ostringstream message;
    message << "metric failure at " << point;
    return message.str();
  }
  // No point in the test models has a negative coordinate, so this default never matches.
  Point<3> bad_point{{-1, -1, -1}};
  bool everywhere{false};
  double size{0.1};
};

// Candidates are compared as a multiset of (length, surface/polygon) pairs, so the order a
// parallel fill pushes in does not matter and equal pairs still count.
std::multiset<std::pair<double, std::string>> fill_multiset(BRep& model,
                                                            const Metric<3>& metric) {
  BRepSplitter splitter{model, metric};
  SplitterAccess<BRepSplitter>::fill(splitter);
  std::multiset<std::pair<double, std::string>> result;
  for (const auto& r : SplitterAccess<BRepSplitter>::drain(splitter)) {
    result.emplace(r.length,
                   r.surface_id.string() + "/" + std::to_string(r.edge.polygon_id));
  }
  return result;
}

TEST(ParallelFill, SurfacesEmptyAndNotTriangulatedAreSkipped) {
  ThrowingMetric metric;
  BRep empty;
  EXPECT_TRUE(fill_multiset(empty, metric).empty());
  auto model = fixtures::cube_with_odd_surfaces();
  // The empty model gives no candidates and throws nothing; the cube's surfaces give 12 candidates
  // in all.
  EXPECT_EQ(fill_multiset(model, metric).size(), 12u);
}

// A failure in the fill reaches the caller, on any number of threads; of several, the
// one of the first surface in the model's order.
TEST(ParallelFill, AFailureEndsTheFillAndReachesTheCaller) {
  auto model = fixtures::cube_with_odd_surfaces();
  const auto& first = *model.surfaces().begin();
  const auto& first_mesh = dynamic_cast<const TriangulatedSurface<3>&>(first.get_mesh());
  // Triangle 0 of the first surface gives the point that must be reported when every point fails.
  const Point<3> first_point =
      BRepSplitter::TriangleToSplit{first.id(), first_mesh, 0}.point;
  struct Case {
    const char* name;
    Point<3> bad_point;
    bool everywhere;
    Point<3> reported;
  };
  const Point<3> top_face_centre{{0.5, 0.5, 1}};
  for (const auto& c : {Case{"one face", top_face_centre, false, top_face_centre},
                        Case{"every face", Point<3>{}, true, first_point}}) {
    for (const int threads : {1, 2, 4}) {
      SCOPED_TRACE(std::string{c.name} + ", threads " + std::to_string(threads));
      // The cap lasts until `pool` is destroyed at the end of this iteration, so each thread count
      // is tested on its own.
      tbb::global_control pool{tbb::global_control::max_allowed_parallelism,
                               std::size_t(threads)};
      ThrowingMetric metric;
      metric.bad_point = c.bad_point;
      metric.everywhere = c.everywhere;
      BRepSplitter splitter{model, metric};
      try {
        splitter.split();
        ADD_FAILURE() << "split() returned normally";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), ThrowingMetric::failure_at(c.reported));
      }
      // A failed fill must leave the model valid.
      EXPECT_TRUE(karvel::check_model(model).ok());
    }
  }
}

TEST(ParallelFill, PoolSizeDoesNotChangeTheCandidates) {
  // A grid of 40 x 40 cells with a size of 0.001 queues one candidate per triangle, 3200 in all,
  // enough work for two threads to split it.
  auto model = fixtures::brep(fixtures::grid_soup<3>(40));
  ThrowingMetric metric;
  metric.size = 0.001;
  std::multiset<std::pair<double, std::string>> one, two;
  {
    // Each cap is scoped to its block, so the second fill does not run under the first one's
    // limit.
    tbb::global_control threads{tbb::global_control::max_allowed_parallelism, 1};
    one = fill_multiset(model, metric);
  }
  {
    tbb::global_control threads{tbb::global_control::max_allowed_parallelism, 2};
    two = fill_multiset(model, metric);
  }
  EXPECT_EQ(one.size(), 3200u);
  EXPECT_EQ(one, two);
}

}  // namespace
}  // namespace vemra::detail
