#pragma once

#include <cstddef>

#include <hollent/geometric_modifier.h>
#include <hollent/split_result.h>
#include <karvel/basic/trivial_vector.h>
#include <karvel/basic/uuid.h>
#include <karvel/model/brep.h>
#include <karvel/model/section.h>
#include <vemra/remeshing/metric.h>

namespace vemra::refinement {

using karvel::index_t;

// What refine() follows of a parallel split loop, on the calling thread.
class SplitFollower {
 public:
  virtual ~SplitFollower() = default;
  // The queue is filled; false drops every candidate.
  virtual bool filled(std::size_t queued) = 0;
  // After each batch; false drops the candidates left.
  virtual bool batch_done(std::size_t queued) = 0;
  // A split made through the modifier, with what it changed.
  virtual void split_by_modifier(const hollent::SplitPolygonEdgeInfo& result) = 0;
  // Where to keep the input triangle of each triangle of that surface, or null. Asked
  // once, after filled(); a triangle made by a split takes its sibling's entry.
  virtual karvel::TrivialVector<index_t>* origins(const karvel::uuid& surface) = 0;
};

// The banded split order on every core: the longest-edge refinement of every triangulated
// surface of a model, the same model bit for bit on any number of threads.
//
// Candidates wait in length bands, as in the serial banded order. The loop takes them
// in batches of a fixed size from one band, in queue order (those left from the last
// batch first); a candidate's priority is its place in the batch, bits reversed.
//   1. Side by side, each candidate follows longest-edge propagation from its edge,
//      changing nothing, to the edge that must be split first (the longest of both its
//      triangles), and claims the two triangles of that edge, which its split reshapes.
//   2. A candidate that holds both claims against all others wins; winners get their
//      new vertex and triangles at the end of their surface's arrays, in batch order.
//   3. Side by side, winners split and measure the four triangles they leave.
//   4. Side by side, each winner links the edges that moved to its new triangles with
//      the triangles across them now (which a neighbouring winner may have reshaped in
//      step 3; the claims say which). Splits conflict only where they reshape the same
//      triangle, so neighbouring splits run in the same batch.
//   5. In batch order: winners' vertices join the model, their triangles that are too
//      large are queued; a candidate whose own edge is not split yet waits in the next
//      batch (its split is deferred, never dropped); one that meets an edge shared
//      with another surface or a line is split here, through the model's modifier.
// What is split, and where its elements land, depends on the batch and the mesh alone:
// the threads only share the work. Every split bisects an edge that is the longest of
// every triangle around it, so every angle stays at least half the input's smallest.
// The claims are deterministic reservations (Blelloch, Fineman, Gibbons and Shun,
// "Internally deterministic parallel algorithms can be fast", PPoPP 2012).
//
// Finds the candidates of every triangulated surface (in parallel, queued in surface and
// triangle order) and splits until none is left; the caller cleans the model. `modifier`
// works on `model`.
// Throws what the metric and the modifier throw (of several failures in one step, the
// first in candidate order); the model then holds every split made so far, valid and
// conforming, not cleaned.
// NOTE: the metric is called from several threads at once.
void split_in_parallel(karvel::BRep& model, const Metric<3>& metric,
                       hollent::BRepGeometricModifier& modifier, SplitFollower& follower);
void split_in_parallel(karvel::Section& model, const Metric<2>& metric,
                       hollent::SectionGeometricModifier& modifier,
                       SplitFollower& follower);

}  // namespace vemra::refinement
