#pragma once

// The run that the command-line tool and the Python module make of a model and a size
// field, written once: estimate the triangles and refuse a run past the limit, refine
// in place or remesh, stop a run that grows past the limit, measure before and after, and
// say whether a refinement met the size.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <vemra/measures.h>
#include <vemra/refine.h>
#include <vemra/remesh.h>

namespace vemra {

// A run that would make, or came to hold, more triangles than its limit. Nothing is
// left half done: a refinement stopped is still a conforming model, a remeshing gives
// nothing.
class TriangleLimitError : public std::runtime_error {
 public:
  enum class When {
    expected,  // by the estimate, before anything ran
    reached,   // by a refinement, stopped there (a conforming model)
    held,      // while remeshing (nothing made)
    made,      // by the finished remeshing
  };
  TriangleLimitError(When when, double triangles, double limit);
  When when() const { return when_; }
  double triangles() const { return triangles_; }
  double limit() const { return limit_; }

 private:
  When when_;
  double triangles_;
  double limit_;
};

// Where a run stands, for a progress display.
struct MeshToSizeProgress {
  std::size_t triangles{0};                   // held now
  double estimate{0};                         // what the run is expected to make
  std::size_t splits{0};                      // refining
  std::size_t surfaces_done{0}, surfaces{0};  // remeshing
};

struct MeshToSizeOptions {
  Meshing meshing{Meshing::refine};
  // More is refused: by the estimate, or while the run holds more (a remeshing that
  // coarsens a larger input may hold as many as the input has). Left at this default, a
  // remeshing takes half of it, and a quarter with a tolerance: what fits in half of the
  // memory at the peak bytes a triangle of those runs (about 140 and 300, against 80).
  double max_triangles{default_max_triangles()};
  SplitOrder order{RefineOptions{}.order};  // refining
  int iterations{5};                        // remeshing
  double feature_angle{40.0};               // remeshing, degrees
  // Remeshing a 3-D model: a distance and a factor, 0 for off (see ToleranceMetric).
  double tolerance{0};
  double gradation{0};
  bool record_origins{false};
  // Measures the shape before and after a refinement too (a remeshing always does).
  bool shapes{false};
  // Remeshing: measures how far the output's surfaces lie from the input's, both ways
  // (`distance`). A refinement leaves the surface where it was.
  bool measure_distance{false};
  // Called past the limit check; false stops the run (`stopped`). Its exceptions pass
  // through.
  std::function<bool(const MeshToSizeProgress&)> progress;
  // Work done beside the last measure of a refined model (each waits on memory much of
  // the time), such as numbering its points for a writer.
  std::function<void()> beside_measure;
};

template <typename Model>
struct MeshToSize {
  double estimate{0};
  MeshFigures before{}, after{};
  Shape shape_before{}, shape_after{};  // remeshing, or with `shapes`
  // Remeshing with `measure_distance` (or a tolerance, which measures it anyway).
  std::optional<SurfaceDistance> distance;
  double distance_seconds{0};
  // Refining only: the longest edge of any triangle over twice the size at its midpoint,
  // at most 1 once the size is met.
  double max_edge_ratio{0};
  RefineReport refined;   // refining
  RemeshReport remeshed;  // remeshing
  std::optional<Model> remeshed_model;
  double seconds{0};  // the refinement or remeshing itself
  bool stopped{false};

  // The model the run made: `model` refined in place, or the remeshed one.
  const Model& output(const Model& model) const {
    return remeshed_model ? *remeshed_model : model;
  }
  // A refinement that ran to its end has every edge within twice the size, but for
  // the rounding of a length and a size; else the coordinates are too large, or the
  // sizes too small, for an edge to be halved in double precision.
  bool meets_size() const;
  std::string size_not_met() const;  // the message for a run that does not
  // A remeshing with a tolerance ends within it, but where it did not after remeshing
  // again with smaller sizes where it lay farther (its output is kept all the same).
  bool meets_tolerance() const { return remeshed.tolerance_met; }
  std::string tolerance_not_met() const;  // the message for a run that does not
};

// Refines `model` in place, or remeshes it into `remeshed_model` (leaving it as the
// input of a geometric check), to `metric` (with a tolerance or a gradation, to the
// ToleranceMetric they make of it). Throws TriangleLimitError, InvalidSizeError, what
// refine() and remesh() throw, and std::invalid_argument for a tolerance or a gradation
// given for a refinement or a section, or that ToleranceMetric refuses.
template <typename Model, index_t D>
MeshToSize<Model> mesh_to_size(Model& model, const Metric<D>& metric,
                               const MeshToSizeOptions& options);

}  // namespace vemra
