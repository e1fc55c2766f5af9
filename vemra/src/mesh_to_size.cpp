/*
 * Runs one refinement or remeshing of a model to a metric and gathers what it reports: the
 * expected triangle count, figures and shapes before and after, timing, and for a remeshing the
 * distance to the input. When a tolerance or gradation is asked, mesh_to_size() first replaces the
 * metric with a ToleranceMetric, so the estimate, the shapes and the run all read the same sizes.
 * It then checks the estimate against the triangle limit and runs with a progress callback that
 * also watches the limit. Every breach becomes a TriangleLimitError, whose message limit_text()
 * builds for the moment it was hit.
 */
#include <vemra/mesh_to_size.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <tuple>

#include <tbb/parallel_invoke.h>

#include <vemra/tolerance_metric.h>

namespace vemra {
namespace {

std::string limit_text(TriangleLimitError::When when, double triangles, double limit) {
  const auto count = [](double value) { return std::to_string(std::llround(value)); };
  switch (when) {
    case TriangleLimitError::When::expected:
      return "about " + count(triangles) +
             " triangles expected, more than the limit of " + count(limit);
    case TriangleLimitError::When::reached:
      return "stopped at " + count(triangles) + " triangles, over the limit of " +
             count(limit);
    case TriangleLimitError::When::held:
      return "remeshing stopped holding " + count(triangles) +
             " triangles, over the limit of " + count(limit);
    case TriangleLimitError::When::made:
      break;
  }
  return "made " + count(triangles) + " triangles, over the limit of " + count(limit);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The size field a tolerance or a gradation make of the metric and the input, or none.
template <typename Model, index_t D>
std::unique_ptr<Metric<D>> tolerance_sizes(const Model& model, const Metric<D>& metric,
                                           const MeshToSizeOptions& options) {
  // Both at 0 means neither is asked, and the caller's metric is used as it is. Anything else
  // needs a remeshing of a 3-D model.
  if (options.tolerance == 0 && options.gradation == 0) return nullptr;
  if (options.meshing != Meshing::remesh) {
    throw std::invalid_argument{"A tolerance and a gradation are for remeshing"};
  }
  // if constexpr keeps the ToleranceMetric construction, which takes a BRep, out of the Section
  // instantiation.
  if constexpr (D == 3) {
    return std::make_unique<ToleranceMetric>(model, metric, options.tolerance,
                                             options.gradation, options.feature_angle);
  } else {
    throw std::invalid_argument{
        "A tolerance and a gradation are for 3-D models, not sections"};
  }
}

// The limit: the caller's, or, left at the default (what fits in half of the memory at a
// refinement's 80 bytes a triangle), the same for the run's kind: a remeshing holds its
// working mesh beside the output (140 bytes a triangle at its peak, measured), and a
// tolerance's measure its trees and samples after it (300).
double default_limit_for(const MeshToSizeOptions& options) {
  // A default limit of 107374182 becomes 53687091 for a remeshing, and floor(26843545.5) =
  // 26843545 with a tolerance. A limit the caller set is kept as it is.
  if (options.meshing != Meshing::remesh ||
      options.max_triangles != default_max_triangles())
    return options.max_triangles;
  return std::floor(options.max_triangles / (options.tolerance > 0 ? 4 : 2));
}

}  // namespace

TriangleLimitError::TriangleLimitError(When when, double triangles, double limit)
    : std::runtime_error{limit_text(when, triangles, limit)},
      when_{when},
      triangles_{triangles},
      limit_{limit} {}

template <typename Model>
bool MeshToSize<Model>::meets_size() const {
  // A remeshing or a stopped run is not held to the edge ratio. The 1e-12 slack lets a ratio that
  // rounding pushed just past 1 pass.
  return remeshed_model || stopped || max_edge_ratio <= 1 + 1e-12;
}

template <typename Model>
std::string MeshToSize<Model>::size_not_met() const {
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.3f", max_edge_ratio);
  return std::string{"the refined model does not meet the size: an edge is "} + ratio +
         " times twice the size at its midpoint (the coordinates are too large, or the "
         "sizes too small, for the edge to be halved in double precision)";
}

template <typename Model>
std::string MeshToSize<Model>::tolerance_not_met() const {
  // The farther of the two directions' largest distances, or 0 when no distance was measured.
  const double farthest =
      distance ? std::max(distance->output_to_input.max, distance->input_to_output.max)
               : 0;
  char figures[96];
  std::snprintf(figures, sizeof figures,
                "%.3g from the input, farther than the tolerance of %.3g", farthest,
                remeshed.tolerance);
  return std::string{"the remeshed model lies up to "} + figures + ", after remeshing " +
         std::to_string(remeshed.tolerance_rounds) +
         " more times with smaller sizes where it lay farther (at most " +
         std::to_string(most_tolerance_rounds) +
         " times, and while the triangles stay under " +
         std::to_string(most_tolerance_growth) +
         " times the first remeshing's; the output is as it came)";
}

template <typename Model, index_t D>
MeshToSize<Model> mesh_to_size(Model& model, const Metric<D>& metric_given,
                               const MeshToSizeOptions& options) {
  // The estimate, the shapes and the remeshing read the same sizes.
  const auto tolerance_field = tolerance_sizes(model, metric_given, options);
  // `metric` may refer into tolerance_field, so that pointer must outlive every use below.
  const Metric<D>& metric = tolerance_field ? *tolerance_field : metric_given;
  MeshToSize<Model> run;
  const double limit = default_limit_for(options);
  run.estimate = estimate_triangles(model, metric, options.meshing);
  if (run.estimate > limit) {
    throw TriangleLimitError{TriangleLimitError::When::expected, run.estimate, limit};
  }
  run.before = measure(model);
  // Held at once: past the limit, or the input's count when coarsening a larger input.
  double hold_limit = limit;
  bool over_limit = false;
  std::size_t held = 0;
  // On every progress report, a count over hold_limit is recorded and false is returned without
  // calling the caller's callback. The limit error is thrown from over_limit only after refine()
  // or remesh() returns. Otherwise the caller's callback decides, and with none it returns true.
  const auto go_on = [&](MeshToSizeProgress progress) {
    if (double(progress.triangles) > hold_limit) {
      over_limit = true;
      held = progress.triangles;
      return false;
    }
    progress.estimate = run.estimate;
    return !options.progress || options.progress(progress);
  };
  if (options.meshing == Meshing::remesh || options.shapes) {
    run.shape_before = shape(model, metric);
  }
  const auto start = std::chrono::steady_clock::now();
  if (options.meshing == Meshing::refine) {
    RefineOptions refine_options;
    refine_options.order = options.order;
    refine_options.record_origins = options.record_origins;
    // (triangles, estimate, splits, surfaces done, surfaces)
    refine_options.progress = [&](const RefineProgress& where) {
      return go_on({where.triangles, 0, where.splits, 0, 0});
    };
    run.refined = refine(model, metric, refine_options);
    run.seconds = seconds_since(start);
    // The error carries the refinement's final triangle count, not the count that crossed the
    // limit.
    if (over_limit) {
      throw TriangleLimitError{TriangleLimitError::When::reached,
                               double(run.refined.triangles_after), limit};
    }
    run.stopped = run.refined.stopped;
    // The edge-ratio measure and the caller's beside_measure run at the same time, and both end
    // before the shapes are taken.
    tbb::parallel_invoke(
        [&] { std::tie(run.after, run.max_edge_ratio) = measure_refined(model, metric); },
        [&] {
          if (options.beside_measure) options.beside_measure();
        });
    if (options.shapes) run.shape_after = shape(model, metric);
    return run;
  }
  // Coarsening may hold more than the limit on the way. With 10 million input triangles and a
  // limit of 5 million, progress trips only past 10 million. The finished output is still held to
  // the limit itself below.
  hold_limit = std::max(limit, double(run.before.triangles));
  RemeshOptions remesh_options;
  remesh_options.iterations = options.iterations;
  remesh_options.feature_angle = options.feature_angle;
  remesh_options.record_origins = options.record_origins;
  remesh_options.progress = [&](const RemeshProgress& where) {
    return go_on({where.triangles, 0, 0, where.surfaces_done, where.surfaces});
  };
  Model remeshed;
  run.remeshed = remesh(model, remeshed, metric, remesh_options);
  run.seconds = seconds_since(start);
  if (over_limit) {
    throw TriangleLimitError{TriangleLimitError::When::held, double(held), limit};
  }
  if (double(run.remeshed.triangles_after) > limit) {
    throw TriangleLimitError{TriangleLimitError::When::made,
                             double(run.remeshed.triangles_after), limit};
  }
  run.stopped = run.remeshed.stopped;
  // A stopped remeshing returns without after-figures, shapes, distance or the remeshed model.
  if (run.stopped) return run;
  run.after = measure(remeshed);
  run.shape_after = shape(remeshed, metric);
  // The remesher's own distance is reused when it reports one; otherwise a distance is measured
  // only on request.
  if (run.remeshed.distance) {
    run.distance = run.remeshed.distance;
    run.distance_seconds = run.remeshed.distance_seconds;
  } else if (options.measure_distance) {
    const auto measuring = std::chrono::steady_clock::now();
    run.distance = surface_distance(model, remeshed);
    run.distance_seconds = seconds_since(measuring);
  }
  run.remeshed_model.emplace(std::move(remeshed));
  return run;
}

template struct MeshToSize<karvel::BRep>;
template struct MeshToSize<karvel::Section>;
template MeshToSize<karvel::BRep> mesh_to_size(karvel::BRep&, const Metric<3>&,
                                               const MeshToSizeOptions&);
template MeshToSize<karvel::Section> mesh_to_size(karvel::Section&, const Metric<2>&,
                                                  const MeshToSizeOptions&);

}  // namespace vemra
