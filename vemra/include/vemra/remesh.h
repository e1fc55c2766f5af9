#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <karvel/model/brep.h>
#include <karvel/model/model_copy_mapping.h>
#include <karvel/model/section.h>
#include <vemra/measures.h>
#include <vemra/remeshing/metric.h>

namespace vemra {

// Within a tolerance, the surfaces are remeshed again at most this many times, and not
// once their triangles are this many times the first remeshing's.
constexpr std::size_t most_tolerance_rounds = 4;
constexpr std::size_t most_tolerance_growth = 2;

// Where a remeshing stands, for a progress callback.
struct RemeshProgress {
  std::size_t surfaces_done{0};
  std::size_t surfaces{0};
  // Triangles held now by the surfaces done and those being remeshed: past a limit the
  // caller can stop a size field that asks for more than it can hold.
  std::size_t triangles{0};
  double seconds{0.0};  // since remesh() was called
};

struct RemeshOptions {
  // Rounds of split, collapse, flip and smoothing on each surface.
  int iterations{5};
  // Degrees: an edge inside a surface whose two triangles meet at a sharper angle (the
  // angle between their normals above this) is a crease that the new mesh follows, and
  // a line keeps its turns sharper than this; but not a scan's noise: sharp edges that
  // together reach across less than the size (alone, in a tree, or in one loop round a
  // few facets), and turns of a free border that are not sharp on the scale of the size.
  double feature_angle{40.0};
  // Called on the calling thread as surfaces are done and from inside a surface's
  // passes, at most about ten times a second. Returning false stops within a pass:
  // remesh() returns a report that says `stopped` and leaves the output as it was given.
  // Its exceptions pass through, the output left as given too.
  std::function<bool(const RemeshProgress&)> progress;
  // Records, for every output triangle, the input triangle nearest to its centroid (see
  // RemeshReport::origins), for carrying per-face attributes over.
  bool record_origins{false};
  // A distance (0: off): where the input bends, the size is at most what keeps the
  // output within it of the input (see ToleranceMetric, <vemra/tolerance_metric.h>);
  // the output is measured, and remeshed again with smaller sizes where it came close
  // (RemeshReport::tolerance_met). Progress starts again with each remeshing.
  double tolerance{0};
  // A factor above 1 (0: off): neighbouring sizes differ by at most this factor per
  // their own length, the metric's included. 3-D models only, as the tolerance.
  double gradation{0};
};

struct RemeshReport {
  std::size_t triangles_before{0};
  std::size_t triangles_after{0};
  std::size_t line_vertices_kept{0};  // input line vertices a surface could not drop
  // Surfaces parted by their creases into pieces that could not be joined again (two made
  // the same edge), remeshed in one piece instead: on one core, the slow path.
  std::size_t surfaces_remeshed_whole{0};
  bool stopped{false};  // by the progress callback: nothing was written
  double line_seconds{0.0};
  double surface_seconds{0.0};
  double output_seconds{0.0};
  // With a tolerance (RemeshOptions::tolerance, or a ToleranceMetric for the sizes):
  // the tolerance; the output's distance to the input both ways, measured as
  // surface_distance() does, and how long that took; how many times the surfaces were
  // remeshed again with smaller sizes where the output lay close to the tolerance or past
  // it (at most most_tolerance_rounds); and whether it ends within the tolerance. The
  // seconds above add up every remeshing.
  double tolerance{0};
  std::optional<SurfaceDistance> distance;
  double distance_seconds{0.0};
  std::size_t tolerance_rounds{0};
  bool tolerance_met{true};
  // With record_origins: for each output surface (origins.at(surface.id())), one entry
  // per triangle, the triangle of the input surface's mesh nearest to its centroid.
  absl::flat_hash_map<karvel::uuid, std::vector<karvel::index_t>> origins;
};

// Fills `output` with a conforming model of the input's components and relationships
// whose meshes follow the metric: edges about the size at their midpoint, triangles
// close to equilateral. Corners stay; every line is resampled to the metric, its new
// vertices on the input line and shared by every surface it bounds; then every surface is
// remeshed with its border fixed to its lines (surfaces in parallel: the result is the
// same on any number of threads), its vertices on the input surface, its creases
// followed. `output` must be empty.
// All or nothing: on a stop (report.stopped) or any exception, `output` is as it was.
// Throws, before anything is changed, std::invalid_argument for a feature angle outside
// (0, 180), negative iterations, a tolerance or gradation that is not 0 and not what
// ToleranceMetric takes, or either given for a section, and karvel::KarvelException for
// an input whose
// surfaces are not triangulated; then karvel::KarvelException for lines that are not
// simple curves, InvalidSizeError for a size that is not positive and finite where it is
// evaluated, and what the metric and the progress callback throw.
RemeshReport remesh(const karvel::BRep& input, karvel::BRep& output,
                    const Metric<3>& metric, const RemeshOptions& options = {});
RemeshReport remesh(const karvel::Section& input, karvel::Section& output,
                    const Metric<2>& metric, const RemeshOptions& options = {});
// The same into an output that holds copies of the input's components and relationships
// and no unique vertices, as initialize_remeshing_data() leaves data.output:
// remesh(data.input, data.output, data.output_mapping, data.metric). Their meshes are
// replaced; the origins name the output's surfaces. Throws karvel::KarvelException for
// an output with unique vertices or without a copy of some surface.
RemeshReport remesh(const karvel::BRep& input, karvel::BRep& output,
                    const karvel::ModelCopyMapping& output_mapping,
                    const Metric<3>& metric, const RemeshOptions& options = {});
RemeshReport remesh(const karvel::Section& input, karvel::Section& output,
                    const karvel::ModelCopyMapping& output_mapping,
                    const Metric<2>& metric, const RemeshOptions& options = {});

}  // namespace vemra
