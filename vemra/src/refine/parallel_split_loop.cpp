#include "parallel_split_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <hollent/longest_edge.h>
#include <karvel/basic/trivial_vector.h>
#include <karvel/geometry/mensuration.h>
#include <karvel/mesh/triangulated_surface_builder.h>
#include <vemra/remeshing/detail/banded_queue.h>
#include <vemra/remeshing/model_kind.h>

namespace vemra::refinement {
namespace {

using karvel::local_index_t;
using karvel::NO_ID;
using karvel::NO_LID;
using karvel::PolygonEdge;
using karvel::TriangulatedSurface;
constexpr local_index_t moved_edge = karvel::TriangulatedSurfaceBuilder<3>::moved_edge;

// Candidates per batch: enough to keep every core busy between two serial steps, few
// enough that a batch's triangles stay in cache. Fixed, so that the batches, and so the
// model, never depend on the number of threads.
constexpr std::size_t batch_size = 4096;
// Candidates per task within a batch, triangles per task in the fill.
constexpr std::size_t batch_grain = 256;
constexpr index_t fill_grain = 4096;
// Priorities are places, under 2^12: two bytes a triangle hold a claim.
using Priority = std::uint16_t;
constexpr Priority unclaimed = 0xFFFF;

// A triangle too large for the metric: its surface (the loop's number for it), the
// triangle and its longest edge by its two vertices. Splits only add vertices, so a
// triangle that still has that edge still has it unsplit.
struct Candidate {
  std::uint32_t surface;
  index_t triangle;
  index_t from;
  index_t to;
};

// A triangle to queue, of the place's surface, with its length's band.
struct Offer {
  index_t triangle;
  index_t from;
  index_t to;
  std::uint32_t band;
};

enum class Status : std::uint8_t {
  stale,        // its edge is split already
  by_modifier,  // meets an edge that another component holds
  lost,         // a place of lower priority number holds one of its claims
  won,          // splits in this batch
};

// One candidate of a batch and what the batch does with it.
struct Place {
  Candidate candidate;
  PolygonEdge split;  // the edge that propagation splits first
  bool own_edge;      // `split` is the candidate's own edge
  Status status;
  std::uint8_t nb_offers;  // in the batch's offers, from 4 times its place
  // The triangles the split reshapes: the split edge's, NO_ID for a border's second.
  std::array<index_t, 2> claims;
  index_t new_vertex;
  index_t first_created;
  // Of a winner: the neighbour across each created triangle's moved edge before the
  // batch.
  std::array<index_t, 2> across_before;
  // Of a loser of its own edge: the priorities that hold the edge's two triangles.
  std::array<Priority, 2> holders;
};

// The priority of a place: its place with the bits reversed. Neighbours in a batch are
// mostly neighbours on the surface; in batch order each would lose to the one before it,
// and only the first of a run would win.
Priority priority_of(std::size_t place) {
  static_assert(batch_size == 1u << 12, "priorities are 12 bits");
  Priority priority = 0;
  for (int bit = 0; bit < 12; ++bit) priority |= ((place >> bit) & 1u) << (11 - bit);
  return priority;
}

// Lowers *slot to `priority` unless it holds a lower one already. `alone`: no other
// thread claims in this batch, so no locked instruction is needed (one costs as much as
// the rest of a claim).
void claim(Priority* slot, Priority priority, bool alone) {
  Priority held = __atomic_load_n(slot, __ATOMIC_RELAXED);
  if (alone) {
    if (priority < held) __atomic_store_n(slot, priority, __ATOMIC_RELAXED);
    return;
  }
  while (priority < held &&
         !__atomic_compare_exchange_n(slot, &held, priority, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
}

// Whether the caller's arena, under the global limit, has one thread.
bool one_thread() {
  return std::min<std::size_t>(tbb::this_task_arena::max_concurrency(),
                               tbb::global_control::active_value(
                                   tbb::global_control::max_allowed_parallelism)) == 1;
}

// body(i) for i in [0, count), side by side unless `alone`.
template <typename Body>
void side_by_side(std::size_t count, std::size_t grain, bool alone, const Body& body) {
  if (count <= grain || alone) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  // Isolated: a caller's task group cancelled around us must not end a step half way.
  tbb::task_group_context context{tbb::task_group_context::isolated};
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, grain),
      [&body](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
      },
      tbb::simple_partitioner{}, context);
}

template <typename Model>
class Loop {
  static constexpr index_t D = ModelKind<Model>::dimension;
  using Modifier = typename ModelKind<Model>::Modifier;
  using Builder = typename ModelKind<Model>::Builder;

 public:
  Loop(Model& model, const Metric<D>& metric, Modifier& modifier, SplitFollower& follower)
      : model_{model},
        metric_{metric},
        modifier_{modifier},
        follower_{follower},
        builder_{model} {}

  void run() {
    find_surfaces();
    fill();
    if (!follower_.filled(queued())) return;
    for (auto& surface : surfaces_) surface.origins = follower_.origins(surface.id());
    while (queued() != 0) {
      split_batch();
      if (!follower_.batch_done(queued())) return;
    }
  }

 private:
  struct SurfaceState {
    const karvel::Surface<D>* surface;
    const TriangulatedSurface<D>* mesh;
    karvel::TriangulatedSurfaceBuilder<D> builder;
    index_t slot;
    // Per triangle, the lowest priority that claims it in this batch.
    karvel::TrivialVector<Priority> claims;
    karvel::TrivialVector<index_t>* origins;
    // This batch's winners: their vertices are the `new_vertices` from
    // `first_new_vertex`.
    index_t first_new_vertex;
    index_t new_vertices;
    index_t new_triangles;

    const karvel::uuid& id() const { return surface->id(); }
  };

  std::size_t queued() const { return queue_.size() + carried_.size(); }

  void find_surfaces() {
    for (const auto& surface : model_.surfaces()) {
      const auto* mesh = dynamic_cast<const TriangulatedSurface<D>*>(&surface.get_mesh());
      if (!mesh) continue;  // not triangulated: not refined
      number_of_.emplace(surface.id(), std::uint32_t(surfaces_.size()));
      surfaces_.push_back({&surface,
                           mesh,
                           builder_.triangulated_surface_builder(surface.id()),
                           builder_.component_slot(surface.component_id()),
                           {},
                           nullptr,
                           0,
                           0,
                           0});
    }
  }

  // Measures a triangle: true, with the offer, when its longest edge is more than twice
  // the size at its midpoint. Throws InvalidSizeError for a size that is not a positive,
  // finite number.
  bool measure(const TriangulatedSurface<D>& mesh, index_t triangle, Offer& offer) const {
    const local_index_t longest = hollent::longest_edge(mesh, triangle);
    if (longest == NO_LID) return false;
    const auto ends = mesh.triangle_edge_vertices({triangle, longest});
    const auto& a = mesh.point(ends[0]);
    const auto& b = mesh.point(ends[1]);
    const double length = karvel::point_point_distance<D>(a, b);
    if (!(length > 2.0 * checked_size(metric_, karvel::midpoint<D>(a, b)))) return false;
    offer = {triangle, ends[0], ends[1], Queue::band_of(length)};
    return true;
  }

  void push(std::uint32_t surface, const Offer& offer) {
    queue_.reserve_one();
    queue_.push_in_band(offer.band, {surface, offer.triangle, offer.from, offer.to});
  }

  // Every triangle measured side by side, queued in surface and triangle order.
  void fill() {
    struct Range {
      std::uint32_t surface;
      index_t begin;
      index_t end;
      std::vector<Offer> offers;
      std::exception_ptr error;
    };
    std::vector<Range> ranges;
    for (std::uint32_t s = 0; s < surfaces_.size(); ++s) {
      const index_t nb_triangles = surfaces_[s].mesh->nb_polygons();
      for (index_t begin = 0; begin < nb_triangles; begin += fill_grain)
        ranges.push_back({s, begin, std::min(begin + fill_grain, nb_triangles), {}, {}});
    }
    side_by_side(ranges.size(), 1, one_thread(), [this, &ranges](std::size_t r) {
      Range& range = ranges[r];
      const auto& mesh = *surfaces_[range.surface].mesh;
      try {
        Offer offer;
        for (index_t t = range.begin; t != range.end; ++t) {
          if (measure(mesh, t, offer)) range.offers.push_back(offer);
        }
      } catch (...) {
        range.error = std::current_exception();
      }
    });
    for (const Range& range : ranges) {
      if (range.error) std::rethrow_exception(range.error);
      for (const Offer& offer : range.offers) push(range.surface, offer);
    }
  }

  void split_batch() {
    alone_ = one_thread();
    take_batch();
    side_by_side(batch_.size(), batch_grain, alone_,
                 [this](std::size_t i) { walk_and_claim(i); });
    side_by_side(batch_.size(), batch_grain, alone_,
                 [this](std::size_t i) { read_claims(i); });
    number_new_elements();
    side_by_side(batch_.size(), batch_grain, alone_,
                 [this](std::size_t i) { split_won(i); });
    side_by_side(batch_.size(), batch_grain, alone_,
                 [this](std::size_t i) { link_won(i); });
    settle();
  }

  // The candidates carried over, then the queue's next ones.
  void take_batch() {
    batch_.resize(carried_.size());
    for (std::size_t i = 0; i < carried_.size(); ++i) batch_[i].candidate = carried_[i];
    carried_.clear();
    // One band at a time, as the serial order: a shorter candidate taken beside longer
    // ones would meet them on its propagation path and wait.
    const std::uint32_t band = queue_.empty() ? 0 : queue_.top_band();
    while (batch_.size() < batch_size && !queue_.empty() && queue_.top_band() == band) {
      batch_.emplace_back().candidate = queue_.top();
      queue_.pop();
    }
    offers_.resize(4 * batch_.size());
    // The modifier's splits added triangles.
    for (auto& surface : surfaces_)
      surface.claims.resize(surface.mesh->nb_polygons(), unclaimed);
  }

  // The walks miss the cache: fetch the triangles of later places, then the points of
  // nearer ones.
  void prefetch_ahead(std::size_t rank) const {
    constexpr std::size_t triangles_ahead = 16;
    constexpr std::size_t points_ahead = 8;
    if (rank + triangles_ahead < batch_.size()) {
      const Candidate& later = batch_[rank + triangles_ahead].candidate;
      surfaces_[later.surface].mesh->prefetch_triangle(later.triangle);
    }
    if (rank + points_ahead < batch_.size()) {
      const Candidate& later = batch_[rank + points_ahead].candidate;
      const auto& mesh = *surfaces_[later.surface].mesh;
      for (const index_t vertex : mesh.triangle_vertices(later.triangle))
        __builtin_prefetch(&mesh.point(vertex));
    }
  }

  // Step 1, side by side: reads the mesh, writes the place and its claims.
  void walk_and_claim(std::size_t rank) {
    prefetch_ahead(rank);
    Place& place = batch_[rank];
    const Candidate& candidate = place.candidate;
    SurfaceState& surface = surfaces_[candidate.surface];
    const auto& mesh = *surface.mesh;
    place.status = Status::stale;
    const local_index_t edge =
        mesh.edge_from_vertices(candidate.triangle, candidate.from, candidate.to);
    if (edge == NO_LID) return;
    PolygonEdge split{candidate.triangle, edge};
    std::array<index_t, 2> ends{candidate.from, candidate.to};
    place.own_edge = true;
    for (;;) {
      // The common case first, inline: an end that no other component holds.
      if (!model_.edge_held_alone(surface.slot, ends) &&
          modifier_.held_elsewhere(surface.slot, ends)) {
        place.status = Status::by_modifier;
        return;
      }
      const auto longer = hollent::longer_edge_beside(mesh, split);
      if (!longer) break;
      split = *longer;
      ends = mesh.triangle_edge_vertices(split);
      place.own_edge = false;
    }
    // An edge that double precision cannot halve (coordinates so large that its length
    // overflows, or so close that its midpoint is an end) is left, as the modifier
    // leaves it: the refined model then fails the size check instead of growing
    // without end.
    const auto& a = mesh.point(ends[0]);
    const auto& b = mesh.point(ends[1]);
    if (!karvel::point_strictly_inside_segment(karvel::midpoint<D>(a, b),
                                               karvel::Segment<D>{a, b}))
      return;
    place.split = split;
    place.claims = {split.polygon_id, mesh.polygon_adjacent(split)};
    const Priority priority = priority_of(rank);
    for (const index_t triangle : place.claims) {
      if (triangle != NO_ID) claim(&surface.claims[triangle], priority, alone_);
    }
    place.status = Status::lost;
  }

  // Step 2, side by side: a place that holds every claim wins.
  void read_claims(std::size_t rank) {
    Place& place = batch_[rank];
    if (place.status != Status::lost) return;
    const auto& claims = surfaces_[place.candidate.surface].claims;
    const Priority priority = priority_of(rank);
    const auto holder = [&claims](index_t triangle) {
      return triangle == NO_ID ? unclaimed
                               : __atomic_load_n(&claims[triangle], __ATOMIC_RELAXED);
    };
    if (std::all_of(place.claims.begin(), place.claims.end(),
                    [&holder, priority](index_t triangle) {
                      return triangle == NO_ID || holder(triangle) == priority;
                    })) {
      place.status = Status::won;
    } else if (place.own_edge) {
      // For split_by_its_twin(), which looks at a loser of its own edge only.
      place.holders = {holder(place.claims[0]), holder(place.claims[1])};
    }
  }

  // Whether a loser's own edge is split in this batch by the winner that beat it: its
  // record is then stale, and need not wait for the next batch to be found so (on a
  // mesh of pairs of triangles whose longest edges are shared, one record in three).
  bool split_by_its_twin(const Place& place) const {
    if (!place.own_edge) return false;
    const auto same_edge = [&place](const Place& other) {
      return other.status == Status::won &&
             other.candidate.surface == place.candidate.surface &&
             ((other.claims[0] == place.claims[0] &&
               other.claims[1] == place.claims[1]) ||
              (other.claims[0] == place.claims[1] && other.claims[1] == place.claims[0]));
    };
    for (const Priority priority : place.holders) {
      if (priority != unclaimed && same_edge(batch_[priority_of(priority)])) return true;
    }
    return false;
  }

  // Step 3, in batch order: winners' new elements at the end of their surface's arrays.
  void number_new_elements() {
    for (auto& surface : surfaces_) {
      surface.first_new_vertex = surface.mesh->nb_vertices();
      surface.new_vertices = surface.new_triangles = 0;
    }
    for (Place& place : batch_) {
      if (place.status != Status::won) continue;
      SurfaceState& surface = surfaces_[place.candidate.surface];
      place.new_vertex = surface.first_new_vertex + surface.new_vertices++;
      place.first_created = surface.mesh->nb_polygons() + surface.new_triangles;
      surface.new_triangles += place.claims[1] == NO_ID ? 1 : 2;
    }
    for (auto& surface : surfaces_) {
      if (surface.new_vertices == 0) continue;
      // The side arrays first: the mesh's growth is the one step whose failure must
      // leave the mesh as it was, and it does.
      const index_t nb_triangles = surface.mesh->nb_polygons() + surface.new_triangles;
      surface.claims.resize(nb_triangles, unclaimed);
      if (surface.origins) surface.origins->resize(nb_triangles);
      surface.builder.grow(surface.new_vertices, surface.new_triangles);
    }
  }

  // Step 4, side by side: a winner splits and measures. The neighbours across the
  // edges that move to the new triangles are linked in step 5: they may be reshaped by
  // other winners meanwhile.
  void split_won(std::size_t rank) {
    Place& place = batch_[rank];
    if (place.status != Status::won) return;
    SurfaceState& surface = surfaces_[place.candidate.surface];
    const auto& mesh = *surface.mesh;
    const auto ends = mesh.triangle_edge_vertices(place.split);
    surface.builder.set_point(
        place.new_vertex, karvel::midpoint<D>(mesh.point(ends[0]), mesh.point(ends[1])));
    const auto halves = surface.builder.split_edge_unlinked(place.split, place.new_vertex,
                                                            place.first_created);
    for (int side = 0; side < 2; ++side) {
      const index_t created = halves.created[side];
      place.across_before[side] =
          created == NO_ID ? NO_ID : mesh.polygon_adjacent({created, moved_edge});
    }
    if (surface.origins) {
      auto& origins = *surface.origins;
      for (int side = 0; side < 2; ++side) {
        if (halves.created[side] != NO_ID)
          origins[halves.created[side]] = origins[halves.reshaped[side]];
      }
    }
    place.nb_offers = 0;
    try {
      for (const index_t triangle : {halves.reshaped[0], halves.created[0],
                                     halves.reshaped[1], halves.created[1]}) {
        if (triangle != NO_ID &&
            measure(mesh, triangle, offers_[4 * rank + place.nb_offers]))
          ++place.nb_offers;
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock{errors_mutex_};
      errors_.emplace_back(rank, std::current_exception());
    }
  }

  // Step 5, side by side: a winner links the edges that moved to its new triangles with
  // the triangles across them now. One that was across before and lost its side of the
  // edge was reshaped by the winner that holds its claim, into whose new triangle the
  // edge moved.
  void link_won(std::size_t rank) {
    const Place& place = batch_[rank];
    if (place.status != Status::won) return;
    SurfaceState& surface = surfaces_[place.candidate.surface];
    const auto& mesh = *surface.mesh;
    for (int side = 0; side < 2; ++side) {
      const index_t before = place.across_before[side];
      if (before == NO_ID) continue;
      const index_t created = place.first_created + index_t(side);
      const auto edge = mesh.triangle_edge_vertices({created, moved_edge});
      index_t across = before;
      if (mesh.edge_from_vertices(before, edge[1], edge[0]) == NO_LID) {
        const Place& other = batch_[priority_of(
            __atomic_load_n(&surface.claims[before], __ATOMIC_RELAXED))];
        across = mesh.edge_from_vertices(other.first_created, edge[1], edge[0]) != NO_LID
                     ? other.first_created
                     : other.first_created + 1;
      }
      surface.builder.link_moved_edge(created, across);
    }
  }

  // Step 6, in batch order.
  void settle() {
    std::size_t rank = 0;
    // Every split made joins the model before a failure is passed on.
    for (auto& surface : surfaces_) {
      if (surface.new_vertices != 0) {
        builder_.create_unique_vertices_for(surface.slot, surface.first_new_vertex,
                                            surface.new_vertices);
      }
    }
    if (!errors_.empty()) {
      std::rethrow_exception(
          std::min_element(errors_.begin(), errors_.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; })
              ->second);
    }
    for (const Place& place : batch_) {
      const Offer* offers = &offers_[4 * rank++];
      if (place.status == Status::lost || place.status == Status::won) {
        for (const index_t triangle : place.claims) {
          if (triangle != NO_ID)
            surfaces_[place.candidate.surface].claims[triangle] = unclaimed;
        }
      }
      switch (place.status) {
        case Status::stale:
          break;
        case Status::by_modifier:
          split_by_modifier(place.candidate);
          break;
        case Status::lost:
          if (!split_by_its_twin(place)) carried_.push_back(place.candidate);
          break;
        case Status::won:
          for (std::uint8_t i = 0; i < place.nb_offers; ++i)
            push(place.candidate.surface, offers[i]);
          if (!place.own_edge) carried_.push_back(place.candidate);
          break;
      }
    }
  }

  // The modifier's split, with its propagation through every surface and line that holds
  // the edges on the way.
  void split_by_modifier(const Candidate& candidate) {
    const SurfaceState& surface = surfaces_[candidate.surface];
    const auto& mesh = *surface.mesh;
    const local_index_t edge =
        mesh.edge_from_vertices(candidate.triangle, candidate.from, candidate.to);
    if (edge == NO_LID) return;  // split by an earlier one in this step
    const auto result = modifier_.split_edge(
        *surface.surface, {candidate.triangle, edge},
        karvel::midpoint<D>(mesh.point(candidate.from), mesh.point(candidate.to)));
    follower_.split_by_modifier(result);
    Offer offer;
    for (const auto& [id, splits] : result.surface_splits) {
      const std::uint32_t number = number_of_.at(id);
      hollent::for_each_split_pair(splits, [&](index_t a, index_t b) {
        if (a != b && measure(*surfaces_[number].mesh, a, offer)) push(number, offer);
      });
    }
  }

  using Queue = detail::BandedQueue<Candidate>;

  Model& model_;
  const Metric<D>& metric_;
  Modifier& modifier_;
  SplitFollower& follower_;
  Builder builder_;
  std::vector<SurfaceState> surfaces_;
  absl::flat_hash_map<karvel::uuid, std::uint32_t> number_of_;
  Queue queue_;
  std::vector<Candidate> carried_;
  std::vector<Place> batch_;
  bool alone_ = false;  // this batch runs on one thread
  // The places' offers, four for each: only winners write theirs.
  std::vector<Offer> offers_;
  // Failures of step 4, with their places.
  std::mutex errors_mutex_;
  std::vector<std::pair<std::size_t, std::exception_ptr>> errors_;
};

}  // namespace

void split_in_parallel(karvel::BRep& model, const Metric<3>& metric,
                       hollent::BRepGeometricModifier& modifier,
                       SplitFollower& follower) {
  Loop<karvel::BRep>{model, metric, modifier, follower}.run();
}

void split_in_parallel(karvel::Section& model, const Metric<2>& metric,
                       hollent::SectionGeometricModifier& modifier,
                       SplitFollower& follower) {
  Loop<karvel::Section>{model, metric, modifier, follower}.run();
}

}  // namespace vemra::refinement
