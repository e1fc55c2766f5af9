/*
 * Parts a triangle mesh into regions flooded across edges that are not creases, then joins the
 * crease edges between different regions into chains. Crease edges come from creases_at_size and
 * are held by edge_key in a hash set. A flood fill from each unclaimed triangle, in index order,
 * numbers the regions. Each vertex then lists its neighbours along parting creases. Walks from
 * stop vertices, and then from vertices of loops without a stop, turn those lists into open or
 * closed chains.
 */
#include "crease_cut.h"

#include <algorithm>
#include <cstdint>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "creases_at_size.h"

namespace vemra::isotropic_remeshing {

using karvel::NO_ID;

CreaseCut cut_at_creases(const std::vector<Vec3>& points,
                         const std::vector<std::array<index_t, 3>>& triangles,
                         const std::vector<std::array<index_t, 3>>& beside,
                         double feature_angle,
                         const std::function<double(const Vec3&)>& size,
                         const std::function<bool(index_t, index_t)>& on_line,
                         const std::function<bool(index_t)>& is_stop) {
  absl::flat_hash_set<std::uint64_t> creases;
  for (const auto& [a, b] :
       creases_at_size(points, triangles, beside, feature_angle, size, on_line))
    creases.insert(edge_key(a, b));
  // An edge parts its triangles only where it has a triangle across and is in the crease set; a
  // border edge never parts.
  const auto parts = [&](index_t t, int e) {
    return beside[t][e] != NO_ID &&
           creases.contains(edge_key(triangles[t][e], triangles[t][(e + 1) % 3]));
  };
  // Regions, in the order of their first triangle.
  CreaseCut cut;
  std::vector<index_t> region(triangles.size(), NO_ID);
  std::vector<index_t> stack;
  for (index_t first = 0; first < triangles.size(); ++first) {
    if (region[first] != NO_ID) continue;
    const auto r = static_cast<index_t>(cut.regions.size());
    cut.regions.emplace_back();
    region[first] = r;
    stack.push_back(first);
    while (!stack.empty()) {
      const index_t t = stack.back();
      stack.pop_back();
      cut.regions[r].push_back(t);
      for (int e = 0; e < 3; ++e) {
        const index_t u = beside[t][e];
        if (u != NO_ID && region[u] == NO_ID && !parts(t, e)) {
          region[u] = r;
          stack.push_back(u);
        }
      }
    }
    // Sorted so each region's triangles increase, as CreaseCut promises; the stack visits them in
    // no index order.
    std::sort(cut.regions[r].begin(), cut.regions[r].end());
  }
  // With a single region no edge lies between two regions, so there are no chains.
  if (cut.regions.size() < 2) return cut;

  // The crease edges between two regions, around each vertex.
  std::vector<absl::InlinedVector<index_t, 2>> along(points.size());
  for (index_t t = 0; t < triangles.size(); ++t) {
    for (int e = 0; e < 3; ++e) {
      const index_t u = beside[t][e];
      const index_t a = triangles[t][e], b = triangles[t][(e + 1) % 3];
      // a > b keeps each shared edge once. A crease whose two sides ended in the same region,
      // reached around its end, parts nothing and yields no chain.
      if (u == NO_ID || a > b || region[u] == region[t] || !parts(t, e)) continue;
      along[a].push_back(b);
      along[b].push_back(a);
    }
  }
  for (auto& list : along) std::sort(list.begin(), list.end());
  // A chain stops at a vertex with other than two parting edges, such as three meeting at a
  // corner, or where is_stop says so.
  const auto stop = [&](index_t v) { return along[v].size() != 2 || is_stop(v); };
  absl::flat_hash_set<std::uint64_t> walked;
  // From v along (v, w) to the next stop, or back to the start of a loop.
  const auto walk = [&](index_t v, index_t w) {
    CreaseCut::Chain chain;
    chain.vertices.push_back(v);
    index_t previous = v, current = w;
    walked.insert(edge_key(v, w));
    // Only a vertex with exactly two parting edges passes stop, so next has two entries and ahead
    // is the one not just come from.
    while (current != v && !stop(current)) {
      chain.vertices.push_back(current);
      const auto& next = along[current];
      const index_t ahead = next[0] == previous ? next[1] : next[0];
      walked.insert(edge_key(current, ahead));
      previous = current;
      current = ahead;
    }
    chain.closed = current == v;
    chain.vertices.push_back(current);
    cut.chains.push_back(std::move(chain));
  };
  // Open chains are walked from their stops first, so any edge still unwalked afterward lies on a
  // loop without a stop.
  for (index_t v = 0; v < points.size(); ++v) {
    if (along[v].empty() || !stop(v)) continue;
    for (const index_t w : along[v]) {
      if (!walked.contains(edge_key(v, w))) walk(v, w);
    }
  }
  // Loops without a stop start at their lowest vertex.
  for (index_t v = 0; v < points.size(); ++v) {
    // Since v rises, the first unwalked vertex found on such a loop is its lowest; the walk comes
    // back to v and marks the chain closed.
    if (along[v].size() == 2 && !walked.contains(edge_key(v, along[v][0]))) {
      walk(v, along[v][0]);
    }
  }
  return cut;
}

}  // namespace vemra::isotropic_remeshing
