// refine(model, metric, options):
//   a Splitter on the model, followed:
//     filled:      time the fill; with origins, every triangle is its own origin; the
//                  progress callback (false: stop before any split)
//     split_done:  with origins, a triangle created by a split inherits the origin of the
//                  one it was cut from (the pair's lower index: created ones are
//                  appended); every 256 splits, the clock, and the progress callback
//                  when a tenth of a second has passed since the last (false: stop)
//     loop_done:   with origins, drop the triangles that the clean-up will remove and
//                  hand them to the report
//   then the report, and progress once more at the end.

#include <vemra/refine.h>

#include <chrono>

#include <absl/container/flat_hash_map.h>
#include <karvel/basic/trivial_vector.h>

#include <vemra/remeshing/detail/splitter.h>
#include <vemra/remeshing/model_kind.h>

#include "parallel_split_loop.h"

namespace vemra {
namespace {

using karvel::index_t;
using Clock = std::chrono::steady_clock;

template <typename Model>
std::size_t nb_triangles(const Model& model) {
  std::size_t count = 0;
  for (const auto& surface : model.surfaces()) count += surface.get_mesh().nb_polygons();
  return count;
}

template <typename Model>
class Following final
    : public detail::Splitter<Model, typename ModelKind<Model>::Modifier,
                              ModelKind<Model>::dimension>::Follower,
      public refinement::SplitFollower {
  static constexpr index_t D = ModelKind<Model>::dimension;
  using Splitter = detail::Splitter<Model, typename ModelKind<Model>::Modifier, D>;

 public:
  Following(const Model& model, const RefineOptions& options, RefineReport& report)
      : model_{model},
        options_{options},
        report_{report},
        start_{Clock::now()},
        phase_start_{start_},
        last_progress_{start_},
        unique_vertices_before_{model.nb_unique_vertices()} {
    report_.triangles_before = nb_triangles(model);
  }

  bool filled(std::size_t queued) override {
    report_.fill_seconds = lap();
    if (options_.record_origins) {
      origins_.reserve(model_.nb_surfaces());
      for (const auto& surface : model_.surfaces()) {
        auto& origins = origins_[surface.id()];
        origins.resize_for_overwrite(surface.get_mesh().nb_polygons());
        for (index_t t = 0; t < origins.size(); ++t) origins[t] = t;
      }
    }
    // Once before the first split, so that a caller can stop a long run at once.
    return !options_.progress || report_progress(queued);
  }

  bool split_done(const typename Splitter::SplitResult& result,
                  std::size_t queued) override {
    if (options_.record_origins) inherit_origins(result);
    if (!options_.progress || ++splits_since_clock_ < 256) return true;
    splits_since_clock_ = 0;
    return progress_due(queued);
  }

  bool batch_done(std::size_t queued) override {
    return !options_.progress || progress_due(queued);
  }

  void split_by_modifier(const hollent::SplitPolygonEdgeInfo& result) override {
    if (options_.record_origins) inherit_origins(result);
  }

  karvel::TrivialVector<index_t>* origins(const karvel::uuid& surface) override {
    return options_.record_origins ? &origins_.at(surface) : nullptr;
  }

  void loop_done() override {
    report_.split_seconds = lap();
    report_.splits = model_.nb_unique_vertices() - unique_vertices_before_;
    if (options_.record_origins) report_origins();
  }

  void finish() {
    report_.clean_seconds = lap();
    report_.triangles_after = nb_triangles(model_);
    if (options_.progress) options_.progress(progress(0));
  }

 private:
  double lap() {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - phase_start_).count();
    phase_start_ = now;
    return seconds;
  }

  // Calls the progress callback when a tenth of a second has passed since the last call;
  // false when it asks to stop.
  bool progress_due(std::size_t queued) {
    if (Clock::now() - last_progress_ < std::chrono::milliseconds(100)) return true;
    return report_progress(queued);
  }

  // Calls the progress callback; false when it asks to stop.
  bool report_progress(std::size_t queued) {
    last_progress_ = Clock::now();
    if (options_.progress(progress(queued))) return true;
    report_.stopped = true;
    return false;
  }

  RefineProgress progress(std::size_t queued) const {
    return {model_.nb_unique_vertices() - unique_vertices_before_, nb_triangles(model_),
            queued, std::chrono::duration<double>(Clock::now() - start_).count()};
  }

  void inherit_origins(const hollent::SplitPolygonEdgeInfo& result) {
    for (const auto& [id, splits] : result.surface_splits) {
      // Every surface was entered before the loop: the map does not move.
      if (!last_origins_ || last_surface_ != id) {
        last_surface_ = id;
        last_origins_ = &origins_.at(id);
      }
      auto& origins = *last_origins_;
      hollent::for_each_split_pair(splits, [&origins](index_t a, index_t b) {
        if (a >= b) return;
        if (b >= origins.size()) origins.resize(b + 1);
        origins[b] = origins[a];
      });
    }
  }

  // Into the report, without the triangles that the clean-up removes (those that repeat
  // a vertex; it keeps the others in order), one surface at a time, each working array
  // freed as soon as it is copied.
  void report_origins() {
    report_.origins.reserve(origins_.size());
    for (const auto& surface : model_.surfaces()) {
      auto& origins = origins_.at(surface.id());
      if (const auto* mesh =
              dynamic_cast<const karvel::TriangulatedSurface<D>*>(&surface.get_mesh())) {
        index_t kept = 0;
        for (index_t t = 0; t < mesh->nb_polygons(); ++t) {
          const auto v = mesh->triangle_vertices(t);
          if (v[0] != v[1] && v[1] != v[2] && v[2] != v[0]) origins[kept++] = origins[t];
        }
        origins.resize(kept);
      }
      report_.origins[surface.id()].assign(origins.begin(), origins.end());
      karvel::TrivialVector<index_t>{}.swap(origins);
    }
    origins_.clear();
  }

  const Model& model_;
  const RefineOptions& options_;
  RefineReport& report_;
  const Clock::time_point start_;
  Clock::time_point phase_start_;
  Clock::time_point last_progress_;
  const index_t unique_vertices_before_;
  unsigned splits_since_clock_{0};
  // With origins, while the loop runs: arrays that grow by remapping on large pages,
  // as the meshes do (a vector's copies were a third of the loop's page faults).
  absl::flat_hash_map<karvel::uuid, karvel::TrivialVector<index_t>> origins_;
  karvel::uuid last_surface_;
  karvel::TrivialVector<index_t>* last_origins_{nullptr};
};

template <typename Model>
RefineReport refine_model(Model& model, const Metric<ModelKind<Model>::dimension>& metric,
                          const RefineOptions& options) {
  RefineReport report;
  Following<Model> following{model, options, report};
  if (options.order == SplitOrder::parallel) {
    typename ModelKind<Model>::Modifier modifier{model};
    refinement::split_in_parallel(model, metric, modifier, following);
    following.loop_done();
    modifier.clean_edges_lines();
    modifier.clean_triangles_surfaces();
  } else {
    detail::Splitter<Model, typename ModelKind<Model>::Modifier,
                     ModelKind<Model>::dimension>
        splitter{model, metric, options.order};
    // The Splitter ends here: what it would keep for another split() is of no use.
    splitter.drop_candidates_on_failure();
    splitter.split(following);
  }
  following.finish();
  return report;
}

}  // namespace

RefineReport refine(karvel::BRep& model, const Metric<3>& metric,
                    const RefineOptions& options) {
  return refine_model(model, metric, options);
}

RefineReport refine(karvel::Section& model, const Metric<2>& metric,
                    const RefineOptions& options) {
  return refine_model(model, metric, options);
}

}  // namespace vemra
