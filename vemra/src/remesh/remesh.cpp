// remesh(input, output, metric, options):
//   output: the input's components (meshes emptied) and relationships
//   lines: each one chained; it keeps its corners, its sharp turns and what a surface
//     could not drop in an earlier round, drops input vertices while the edges stay
//     within the size, and bisects the edges that are too long
//   pieces: a surface that its creases part is cut into regions; the chains of parting
//     creases are lines of the remesher's own, resampled as the model's are (a model
//     line keeps the vertex where one ends on it)
//   pieces, in parallel, in batches (progress between them): each one remeshed on its
//     own, its line edges bisected as their lines were
//   a piece that kept an input line vertex: its line keeps it too, and the pieces of
//     that line are done again (from the second such round on, the line keeps every
//     vertex: see remesh_until_joined for why the rounds end)
//   a surface's pieces joined where they share a vertex; where two made the same edge
//     (each sees only its side of a parting crease), all but one of them (the first,
//     or one that made it although it was to avoid it) are done again avoiding what
//     the others made; after two such rounds, the surface is remeshed whole
//   output meshes and unique vertices: one per corner, per new line vertex, per surface
//     vertex of its own.

#include <vemra/remesh.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <absl/container/flat_hash_set.h>
#include <tbb/task_arena.h>

#include <karvel/basic/exception.h>
#include <karvel/mesh/triangulated_surface.h>
#include <karvel/mesh/triangulated_surface_builder.h>
#include <vemra/remeshing/model_kind.h>
#include <vemra/tolerance_metric.h>

#include "../surface_distance.h"
#include "../tightened_sizes.h"
#include "closest_point.h"
#include "line_set.h"
#include "output_writer.h"
#include "parallel_blocks.h"
#include "piece_join.h"
#include "piece_set.h"
#include "surface_remesher.h"
#include "thresholds.h"

namespace vemra {
namespace {

using namespace isotropic_remeshing;  // the vector arithmetic
using isotropic_remeshing::Tie;
using isotropic_remeshing::Vec3;
using karvel::ComponentType;
using karvel::NO_ID;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Schedules the work: the lines, the pieces (in parallel, in batches), the rounds and
// joins until every surface is one mesh, then the output.
template <typename Model>
class Remesher {
  static constexpr index_t D = ModelKind<Model>::dimension;
  using Piece = typename isotropic_remeshing::PieceSet<Model>::Piece;

 public:
  // `keep_distance`: the sizes come from a tolerance (no move may bow a surface further
  // from the input).
  Remesher(const Model& input, Model& output, const karvel::ModelCopyMapping& mapping,
           const Metric<D>& metric, const RemeshOptions& options, bool keep_distance)
      : input_{input},
        output_{output},
        mapping_{mapping},
        metric_{metric},
        options_{options},
        keep_distance_{keep_distance},
        feature_angle_{isotropic_remeshing::radians(options.feature_angle)} {}

  // The report, stopped if the progress callback said so; the output is written only when
  // the run ends otherwise.
  RemeshReport run() {
    const auto start = Clock::now();
    isotropic_remeshing::RunGuard guard{[this, start](std::size_t triangles) {
      return !options_.progress || options_.progress({surfaces_done_, surfaces_todo_,
                                                      triangles, seconds_since(start)});
    }};
    guard_ = &guard;
    for (const auto& surface : input_.surfaces()) {
      report_.triangles_before += surface.get_mesh().nb_polygons();
    }

    try {
      auto phase = Clock::now();
      lines_.emplace(input_, feature_angle_, [this](const Vec3& p) { return size(p); });
      pieces_.emplace(input_, *lines_, feature_angle_,
                      [this](const Vec3& p) { return size(p); });
      for (index_t l = 0; l < lines_->size(); ++l) lines_->resample(l);
      report_.line_seconds = seconds_since(phase);

      phase = Clock::now();
      results_.resize(pieces_->size());
      origins_.resize(pieces_->size());
      remesh_until_joined();
      report_.surface_seconds = seconds_since(phase);
    } catch (const isotropic_remeshing::RunGuard::Stopped&) {
      // Whichever piece stopped first, the callback's own exception is the one to pass.
      if (guard.failure()) std::rethrow_exception(guard.failure());
      report_.stopped = true;
      return report_;
    }

    const auto phase = Clock::now();
    isotropic_remeshing::write_remeshed(
        input_, output_, mapping_, *lines_, *pieces_,
        [this](index_t s) -> const isotropic_remeshing::SurfaceOutput& {
          return surface_result(s);
        },
        options_.record_origins ? &origins_ : nullptr, report_.origins);
    report_.output_seconds = seconds_since(phase);
    for (index_t s = 0; s < pieces_->nb_surfaces(); ++s) {
      report_.triangles_after += surface_result(s).triangles.size();
    }
    return report_;
  }

 private:
  double size(const Vec3& p) const {
    return checked_size(metric_, isotropic_remeshing::to_point<D>(p));
  }

  // Remeshes piece p on its own, into results_[p] (and origins_[p]: its surface's
  // triangles).
  void remesh_piece(index_t p) {
    const auto in = pieces_->input_of(p);
    // A section's points stay in their plane: nothing to project onto.
    std::unique_ptr<isotropic_remeshing::ClosestPoint> projector;
    if (D == 3) {
      projector = std::make_unique<isotropic_remeshing::ClosestPoint>(
          in.points, in.triangles, in.beside);
    }
    isotropic_remeshing::SurfaceSettings settings;
    settings.iterations = options_.iterations;
    settings.feature_angle = feature_angle_;
    settings.surface = projector.get();
    settings.whole_surface = pieces_->whole(piece(p).surface);
    settings.first_parting_line = lines_->nb_model_lines();
    if (p < avoid_.size() && !avoid_[p].empty()) settings.edges_to_avoid = &avoid_[p];
    settings.size = [this](const Vec3& point) { return size(point); };
    settings.line_midpoint = [this](index_t line, const Vec3& point) {
      return (*lines_)[line].points.find_midpoint(point);
    };
    settings.guard = guard_;
    settings.keep_distance = keep_distance_;
    // A piece done again holds its new triangles instead of the old ones.
    guard_->count(-static_cast<std::int64_t>(results_[p].triangles.size()));
    results_[p] = isotropic_remeshing::remesh_surface(in, settings);
    if (options_.record_origins) {
      // A section's surface gets one for its origins only.
      if (!projector) {
        projector = std::make_unique<isotropic_remeshing::ClosestPoint>(
            in.points, in.triangles, in.beside);
      }
      const auto& out = results_[p];
      auto& origins = origins_[p];
      origins.resize(out.triangles.size());
      index_t guess = NO_ID;
      for (std::size_t t = 0; t < out.triangles.size(); ++t) {
        const auto& v = out.triangles[t];
        const Vec3 centroid =
            (out.points[v[0]] + out.points[v[1]] + out.points[v[2]]) * (1.0 / 3);
        guess = projector->nearest(centroid, guess).triangle;
        origins[t] = piece(p).mesh.triangles[guess];
      }
    }
  }

  // Remeshes every piece, then again those whose lines must keep a vertex a piece could
  // not drop (rounds), then joins each surface's pieces, remeshing again those that
  // clashed, until every surface is one mesh. It ends: a round either keeps more input
  // line vertices (there are finitely many; from the second round before a join on, a
  // line that changes keeps all of its vertices, so it changes no more) or redoes pieces
  // whose results predate their line's last change (which they then no longer do); a join
  // either joins a surface, spends one of its two rounds of avoiding what the other
  // pieces made, or makes it one piece, which never clashes.
  void remesh_until_joined() {
    std::vector<index_t> todo(pieces_->size());
    for (index_t p = 0; p < todo.size(); ++p) todo[p] = p;
    while (!todo.empty()) {
      for (int round = 0; !todo.empty(); ++round) {
        remesh_pieces(todo);
        todo = pieces_to_redo(round >= 1);
      }
      todo = join_surfaces();
    }
  }

  void remesh_pieces(std::vector<index_t> todo) {
    // The largest pieces first, so that the last ones to end are small; batches big
    // enough to keep every worker busy, few enough for progress, which counts the
    // surfaces whose pieces are all done.
    std::stable_sort(todo.begin(), todo.end(), [this](index_t a, index_t b) {
      return piece(a).mesh.triangles.size() > piece(b).mesh.triangles.size();
    });
    absl::flat_hash_map<index_t, std::size_t> left;  // pieces to do, by surface
    for (const index_t p : todo) ++left[piece(p).surface];
    surfaces_todo_ = left.size();
    surfaces_done_ = 0;
    const std::size_t workers = std::size_t(tbb::this_task_arena::max_concurrency());
    const std::size_t batch = std::max<std::size_t>(4 * workers, todo.size() / 8);
    for (std::size_t first = 0; first < todo.size(); first += batch) {
      const std::size_t last = std::min(todo.size(), first + batch);
      // A failure waits for the batch; of several, the first in the batch's order wins.
      isotropic_remeshing::for_each_item(
          last - first, [&](std::size_t i) { remesh_piece(todo[first + i]); }, 1);
      for (std::size_t i = first; i < last; ++i) {
        if (--left[piece(todo[i]).surface] == 0) ++surfaces_done_;
      }
      guard_->ask_now();
    }
  }

  // The pieces to do again: those of the lines that must keep a vertex some piece kept.
  // With `keep_all`, those lines keep every input vertex.
  std::vector<index_t> pieces_to_redo(bool keep_all) {
    absl::flat_hash_set<index_t> changed_lines;
    for (const auto& result : results_) {
      for (const auto& tie : result.ties) {
        if (tie.kind != Tie::kept_line_vertex) continue;
        auto& data = (*lines_)[tie.line];
        // The report counts the model's lines; a parting crease is the remesher's own.
        if (!data.kept[tie.index] && tie.line < lines_->nb_model_lines())
          ++report_.line_vertices_kept;
        data.kept[tie.index] = true;
        changed_lines.insert(tie.line);
      }
    }
    std::vector<index_t> redo;
    for (const index_t l : changed_lines) {
      auto& data = (*lines_)[l];
      if (keep_all) data.kept.assign(data.kept.size(), true);
      lines_->resample(l);
      for (const index_t p : pieces_->of_line(l)) {
        if (piece(p).live) redo.push_back(p);
        // Its points are numbered anew: an edge to avoid through them names others now.
        if (p < avoid_.size()) {
          absl::erase_if(avoid_[p], [l](const isotropic_remeshing::KeyEdge& edge) {
            return isotropic_remeshing::is_point_of_parting_line(edge.first, l) ||
                   isotropic_remeshing::is_point_of_parting_line(edge.second, l);
          });
        }
      }
    }
    std::sort(redo.begin(), redo.end());
    redo.erase(std::unique(redo.begin(), redo.end()), redo.end());
    return redo;
  }

  // Joins the pieces of each surface of several. Where pieces clash, those to remesh
  // again avoiding the edges the others made are returned; after two such rounds, the
  // surface is made one piece, returned too.
  std::vector<index_t> join_surfaces() {
    joined_.resize(pieces_->nb_surfaces());
    avoid_.resize(pieces_->size());
    avoid_rounds_.resize(pieces_->nb_surfaces(), 0);
    // One byte each: the surfaces are joined side by side.
    std::vector<char> clash(pieces_->nb_surfaces(), 0);
    std::vector<std::vector<absl::flat_hash_set<isotropic_remeshing::KeyEdge>>> avoid(
        pieces_->nb_surfaces());
    const auto first_parting_line = lines_->nb_model_lines();
    isotropic_remeshing::for_each_item(
        pieces_->nb_surfaces(),
        [&](std::size_t s) {
          const auto& pieces = pieces_->of_surface(s);
          if (pieces.size() < 2) return;
          std::vector<isotropic_remeshing::RemeshedPiece> remeshed;
          for (const index_t p : pieces) {
            remeshed.push_back({results_[p], piece(p).mesh.vertices, &avoid_[p]});
          }
          auto joined = isotropic_remeshing::join_pieces(
              remeshed, first_parting_line,
              [this](index_t line, index_t point) -> const Vec3& {
                return (*lines_)[line].points.positions[point];
              });
          if (joined) {
            joined_[s] = std::move(*joined);
            return;
          }
          clash[s] = 1;
          if (avoid_rounds_[s] < 2) {
            avoid[s] = isotropic_remeshing::edges_to_avoid(remeshed, first_parting_line);
          }
        },
        1);
    std::vector<index_t> redo;
    for (index_t s = 0; s < pieces_->nb_surfaces(); ++s) {
      if (!clash[s]) continue;
      bool again = false;
      for (std::size_t i = 0; i < avoid[s].size(); ++i) {
        if (avoid[s][i].empty()) continue;
        const index_t p = pieces_->of_surface(s)[i];
        avoid_[p].merge(avoid[s][i]);
        redo.push_back(p);
        again = true;
      }
      if (again) {
        ++avoid_rounds_[s];
        continue;
      }
      ++report_.surfaces_remeshed_whole;
      for (const index_t p : pieces_->of_surface(s)) {
        results_[p] = {};
        origins_[p] = {};
        avoid_[p] = {};
      }
      redo.push_back(pieces_->make_whole(s));
    }
    results_.resize(pieces_->size());
    origins_.resize(pieces_->size());
    return redo;
  }

  // What surface s became: its piece's result, or its pieces joined.
  const isotropic_remeshing::SurfaceOutput& surface_result(index_t s) const {
    const auto& pieces = pieces_->of_surface(s);
    return pieces.size() == 1 ? results_[pieces[0]] : joined_[s];
  }

  const Piece& piece(index_t p) const { return (*pieces_)[p]; }

  const Model& input_;
  Model& output_;
  const karvel::ModelCopyMapping& mapping_;
  const Metric<D>& metric_;
  const RemeshOptions& options_;
  const bool keep_distance_;
  const double feature_angle_;  // radians
  RemeshReport report_;
  isotropic_remeshing::RunGuard* guard_{nullptr};    // while run() runs
  std::size_t surfaces_done_{0}, surfaces_todo_{0};  // of the pieces being remeshed
  std::optional<isotropic_remeshing::LineSet<Model>> lines_;
  std::optional<isotropic_remeshing::PieceSet<Model>> pieces_;
  std::vector<isotropic_remeshing::SurfaceOutput> results_;  // by piece
  std::vector<std::vector<index_t>> origins_;                // by piece
  std::vector<isotropic_remeshing::SurfaceOutput>
      joined_;  // by surface of several pieces
  // By piece: the edges that pieces beside it made where they clashed with it.
  std::vector<absl::flat_hash_set<isotropic_remeshing::KeyEdge>> avoid_;
  std::vector<int> avoid_rounds_;  // by surface
};

// Empties the meshes of the output's lines and surfaces, copies of the input's.
template <typename Model>
void empty_meshes(Model& output) {
  typename ModelKind<Model>::Builder builder{output};
  for (const auto& line : output.lines()) {
    auto mesh = builder.line_mesh_builder(line.id());
    mesh.delete_edges(std::vector<bool>(line.mesh().nb_edges(), true));
    mesh.delete_isolated_vertices();
  }
  for (const auto& surface : output.surfaces()) {
    auto mesh = builder.triangulated_surface_builder(surface.id());
    mesh.delete_triangles(std::vector<bool>(surface.get_mesh().nb_polygons(), true));
    mesh.delete_isolated_vertices();
  }
}

// Before anything is changed: what the remesher cannot take.
template <typename Model>
void refuse(const Model& input, const RemeshOptions& options) {
  if (!(options.feature_angle > 0 && options.feature_angle < 180)) {
    throw std::invalid_argument{
        "[remesh] The feature angle is in degrees, more than 0 and less than 180"};
  }
  if (options.iterations < 0) {
    throw std::invalid_argument{"[remesh] The number of iterations cannot be negative"};
  }
  if (!std::is_same_v<Model, karvel::BRep> &&
      (options.tolerance != 0 || options.gradation != 0)) {
    throw std::invalid_argument{
        "[remesh] A tolerance and a gradation are for 3-D models, not sections"};
  }
  for (const auto& surface : input.surfaces()) {
    if (!dynamic_cast<const karvel::TriangulatedSurface<ModelKind<Model>::dimension>*>(
            &surface.get_mesh())) {
      throw karvel::KarvelException{"[remesh] Surface " + surface.id().string() +
                                    " is not triangulated"};
    }
  }
}

// Remeshes into a model of its own, the input's components and relationships with empty
// meshes: a failure or a stop leaves the caller's output as it was.
template <typename Model>
std::pair<Model, karvel::ModelCopyMapping> remesh_once(
    const Model& input, const Metric<ModelKind<Model>::dimension>& metric,
    const RemeshOptions& options, bool keep_distance, RemeshReport& report) {
  Model result;
  typename ModelKind<Model>::Builder builder{result};
  auto mapping = builder.copy_components(input);
  builder.copy_relationships(mapping, input);
  empty_meshes(result);
  report = Remesher<Model>{input, result, mapping, metric, options, keep_distance}.run();
  return {std::move(result), std::move(mapping)};
}

// The sizes to cut for the next remeshing around points that the last one left close to
// the tolerance or past it (beyond nine tenths of it: a remeshing done anew places its
// vertices anew, and those are where it would pass next): the farthest first, one per
// cell of half the size there, each by 0.7 of the tolerance over its distance (a chord's
// bow shrinks with the square of its length, a triangle's drop below a vertex only with
// its length: the second, to be sure), within 0.5 to 0.8 of the sizes there (a round
// at most quadruples the triangles where it cuts).
std::vector<TightenedSizes::Cut> cuts_for(std::vector<FarPoint> far,
                                          const TightenedSizes& sizes, double tolerance) {
  std::stable_sort(far.begin(), far.end(), [](const FarPoint& a, const FarPoint& b) {
    return a.distance > b.distance;
  });
  std::vector<TightenedSizes::Cut> cuts;
  absl::flat_hash_set<std::array<std::int64_t, 4>> taken;
  for (const auto& [point, distance] : far) {
    const double size = checked_size(sizes, to_point<3>(point));
    const int level = std::ilogb(size);
    const double cell = std::ldexp(1.0, level - 1);
    const std::array<std::int64_t, 4> key{level,
                                          std::int64_t(std::floor(point[0] / cell)),
                                          std::int64_t(std::floor(point[1] / cell)),
                                          std::int64_t(std::floor(point[2] / cell))};
    if (!taken.insert(key).second) continue;
    const double step = std::clamp(0.7 * tolerance / distance, 0.5, 0.8);
    cuts.push_back({point, size, sizes.factor(point) * step});
  }
  return cuts;
}

// Remeshes to `sizes` and measures the output's distance to the input; where it is
// farther than the tolerance, cuts the sizes there and remeshes again, at most
// most_tolerance_rounds times (each time from the input: the remeshing's guarantees hold
// as they do for one), and not once the triangles grow by most_tolerance_growth: a
// tolerance that smaller sizes do not reach (under what the coordinates' precision holds)
// would otherwise multiply them by thousands. The report says how many times and whether
// the output ends within.
std::pair<karvel::BRep, karvel::ModelCopyMapping> remesh_within(
    const karvel::BRep& input, const ToleranceMetric& sizes, const RemeshOptions& options,
    RemeshReport& report) {
  // A gradation alone: no distance to keep.
  if (sizes.tolerance() == 0) return remesh_once(input, sizes, options, false, report);
  TightenedSizes tightened{sizes};
  RemeshReport spent;  // the seconds of the rounds before
  std::size_t first_triangles = 0;
  for (std::size_t round = 0;; ++round) {
    auto result = remesh_once(input, tightened, options, true, report);
    report.line_seconds += spent.line_seconds;
    report.surface_seconds += spent.surface_seconds;
    report.output_seconds += spent.output_seconds;
    if (report.stopped) return result;
    const auto start = Clock::now();
    std::vector<FarPoint> far;
    report.distance = surface_distance(input, result.first, 0.9 * sizes.tolerance(), far);
    report.distance_seconds = spent.distance_seconds + seconds_since(start);
    report.tolerance = sizes.tolerance();
    report.tolerance_rounds = round;
    report.tolerance_met =
        std::max(report.distance->output_to_input.max,
                 report.distance->input_to_output.max) <= sizes.tolerance();
    if (round == 0) first_triangles = report.triangles_after;
    if (report.tolerance_met || round == most_tolerance_rounds ||
        report.triangles_after >= most_tolerance_growth * first_triangles) {
      return result;
    }
    tightened.cut(cuts_for(std::move(far), tightened, sizes.tolerance()));
    spent = report;
  }
}

template <typename Model>
std::pair<Model, karvel::ModelCopyMapping> remesh_apart(
    const Model& input, const Metric<ModelKind<Model>::dimension>& metric,
    const RemeshOptions& options, RemeshReport& report) {
  refuse(input, options);
  if constexpr (std::is_same_v<Model, karvel::BRep>) {
    // Sizes from a tolerance, whether asked here or made by the caller.
    if (options.tolerance != 0 || options.gradation != 0) {
      const ToleranceMetric sizes{input, metric, options.tolerance, options.gradation,
                                  options.feature_angle};
      return remesh_within(input, sizes, options, report);
    }
    if (const auto* sizes = dynamic_cast<const ToleranceMetric*>(&metric)) {
      return remesh_within(input, *sizes, options, report);
    }
  }
  return remesh_once(input, metric, options, false, report);
}

template <typename Model>
RemeshReport remesh_model(const Model& input, Model& output,
                          const Metric<ModelKind<Model>::dimension>& metric,
                          const RemeshOptions& options) {
  if (output.nb_corners() + output.nb_lines() + output.nb_surfaces() != 0) {
    throw karvel::KarvelException{"[remesh] The output model must be empty"};
  }
  RemeshReport report;
  auto result = remesh_apart(input, metric, options, report);
  if (!report.stopped) output = std::move(result.first);
  return report;
}

// Gives each component of `output` the mesh and unique vertices of its counterpart in
// `result`, both copies of the input's components (through the two mappings); the
// origins then name the output's surfaces. Nothing here fails but for memory.
template <typename Model>
void move_meshes(const Model& result, const karvel::ModelCopyMapping& result_mapping,
                 Model& output, const karvel::ModelCopyMapping& output_mapping,
                 RemeshReport& report) {
  constexpr index_t D = ModelKind<Model>::dimension;
  const auto counterpart = [&](ComponentType type, const karvel::uuid& id) {
    return output_mapping.at(type).in2out(result_mapping.at(type).out2in(id));
  };
  empty_meshes(output);
  typename ModelKind<Model>::Builder builder{output};
  for (const auto& line : result.lines()) {
    builder.line_mesh_builder(counterpart(ComponentType::line, line.id()))
        .copy(line.mesh());
  }
  for (const auto& surface : result.surfaces()) {
    builder
        .triangulated_surface_builder(counterpart(ComponentType::surface, surface.id()))
        .copy(dynamic_cast<const karvel::TriangulatedSurface<D>&>(surface.get_mesh()));
  }
  builder.create_unique_vertices(result.nb_unique_vertices());
  for (index_t slot = 0; slot < result.nb_slots(); ++slot) {
    const auto& component = result.slot_component(slot);
    const index_t out_slot = builder.component_slot(
        {component.type, counterpart(component.type, component.id)});
    for (index_t vertex = 0; vertex < result.nb_slot_vertices(slot); ++vertex) {
      const index_t unique = result.unique_vertex(slot, vertex);
      if (unique != NO_ID) builder.set_unique_vertex(out_slot, vertex, unique);
    }
  }
  decltype(report.origins) origins;
  for (auto& [surface, list] : report.origins) {
    origins[counterpart(ComponentType::surface, surface)] = std::move(list);
  }
  report.origins = std::move(origins);
}

template <typename Model>
RemeshReport remesh_into(const Model& input, Model& output,
                         const karvel::ModelCopyMapping& output_mapping,
                         const Metric<ModelKind<Model>::dimension>& metric,
                         const RemeshOptions& options) {
  if (output.nb_unique_vertices() != 0) {
    throw karvel::KarvelException{
        "[remesh] The output model already has unique vertices"};
  }
  for (const auto& surface : input.surfaces()) {
    if (!output_mapping.has_mapping_type(ComponentType::surface) ||
        !output_mapping.at(ComponentType::surface).has_mapping_input(surface.id())) {
      throw karvel::KarvelException{"[remesh] The output has no copy of surface " +
                                    surface.id().string()};
    }
  }
  RemeshReport report;
  const auto result = remesh_apart(input, metric, options, report);
  if (!report.stopped) {
    move_meshes(result.first, result.second, output, output_mapping, report);
  }
  return report;
}

}  // namespace

RemeshReport remesh(const karvel::BRep& input, karvel::BRep& output,
                    const Metric<3>& metric, const RemeshOptions& options) {
  return remesh_model(input, output, metric, options);
}
RemeshReport remesh(const karvel::Section& input, karvel::Section& output,
                    const Metric<2>& metric, const RemeshOptions& options) {
  return remesh_model(input, output, metric, options);
}
RemeshReport remesh(const karvel::BRep& input, karvel::BRep& output,
                    const karvel::ModelCopyMapping& output_mapping,
                    const Metric<3>& metric, const RemeshOptions& options) {
  return remesh_into(input, output, output_mapping, metric, options);
}
RemeshReport remesh(const karvel::Section& input, karvel::Section& output,
                    const karvel::ModelCopyMapping& output_mapping,
                    const Metric<2>& metric, const RemeshOptions& options) {
  return remesh_into(input, output, output_mapping, metric, options);
}

}  // namespace vemra
