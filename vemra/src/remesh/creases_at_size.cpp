/*
 * Finds sharp edges between triangles whose normals part past the feature angle and that are not
 * on a line, groups them by shared vertices with a union-find, and drops groups that look like
 * noise. SharpSets numbers each sharp edge's vertices, joins the numbers of an edge's two ends,
 * and records for each edge the root of its set. creases then computes for each set a bounding
 * box, the smallest size at its vertices and its vertices less its edges. It keeps each edge
 * unless its set is small and either a tree or one loop closing around a small disk.
 */
#include "creases_at_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "thresholds.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

// An edge as the triangle it runs along and its place there.
struct SharpEdge {
  index_t triangle;
  int edge;
};

class SharpSets {
 public:
  SharpSets(const std::vector<Vec3>& points,
            const std::vector<std::array<index_t, 3>>& triangles,
            const std::vector<std::array<index_t, 3>>& beside,
            std::vector<SharpEdge> sharp)
      : points_{points},
        triangles_{triangles},
        beside_{beside},
        sharp_{std::move(sharp)} {
    for (const auto& edge : sharp_) {
      for (const index_t v : ends(edge)) {
        // try_emplace numbers a vertex only on first sight, so a vertex shared by several sharp
        // edges gets one number; each new number starts as its own parent.
        if (number_.try_emplace(v, index_t(parent_.size())).second)
          parent_.push_back(index_t(parent_.size()));
      }
    }
    for (const auto& edge : sharp_) {
      const auto [a, b] = ends(edge);
      const index_t ra = root(number_.at(a)), rb = root(number_.at(b));
      // The lower root becomes the parent, so each set's root ends as its lowest number, whatever
      // the order the edges are joined in.
      if (ra != rb) parent_[std::max(ra, rb)] = std::min(ra, rb);
    }
    for (const auto& edge : sharp_) {
      const auto [a, b] = ends(edge);
      // Recorded once all joins are done, so the stored value is already its set's final root.
      set_of_edge_.emplace(edge_key(a, b), root(number_.at(a)));
    }
  }

  std::vector<std::array<index_t, 2>> creases(
      const std::function<double(const Vec3&)>& size) {
    // Each set, at its root: its bounding box, its smallest size, and its vertices less
    // its edges (1 for a tree, 0 for one loop).
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t n = parent_.size();
    std::vector<Vec3> low(n, Vec3{inf, inf, inf}), high(n, Vec3{-inf, -inf, -inf});
    std::vector<double> smallest(n, inf);
    // Vertices less edges: a connected set with V vertices and E edges gives 1 as a tree, 0 with
    // one cycle and less with more. For example, three sharp edges around one triangle give 3 - 3
    // = 0.
    std::vector<long> excess(n, 0);
    for (const auto& [v, i] : number_) {
      const index_t r = root(i);
      ++excess[r];
      const Vec3& p = points_[v];
      for (int k = 0; k < 3; ++k) {
        low[r][k] = std::min(low[r][k], p[k]);
        high[r][k] = std::max(high[r][k], p[k]);
      }
      smallest[r] = std::min(smallest[r], size(p));
    }
    for (const auto& edge : sharp_) --excess[set_of(edge)];
    // Whether each set with a loop is noise, once decided.
    absl::flat_hash_map<index_t, bool> loop_is_noise;
    std::vector<std::array<index_t, 2>> result;
    for (const auto& edge : sharp_) {
      const index_t r = set_of(edge);
      // Noise needs at most one cycle and a box diagonal under crease_reach times the set's
      // smallest size. For example, a diagonal of 2 with smallest size 1 counts only if
      // crease_reach exceeds 2.
      bool noise =
          excess[r] >= 0 && distance(low[r], high[r]) < crease_reach * smallest[r];
      // A tree is noise on size alone; a single loop must also close around a small patch. That is
      // worked out once per set and cached, since every edge of the set asks.
      if (noise && excess[r] == 0) {
        const auto found = loop_is_noise.find(r);
        noise = found != loop_is_noise.end()
                    ? found->second
                    : loop_is_noise.emplace(r, around_small_patch(edge)).first->second;
      }
      if (!noise) result.push_back(ends(edge));
    }
    return result;
  }

 private:
  std::array<index_t, 2> ends(const SharpEdge& edge) const {
    const auto& t = triangles_[edge.triangle];
    return {t[edge.edge], t[(edge.edge + 1) % 3]};
  }
  index_t root(index_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  index_t set_of(const SharpEdge& edge) { return root(number_.at(ends(edge)[0])); }

  // Whether the loop through `edge` closes on either side around a disk of a few
  // triangles.
  bool around_small_patch(const SharpEdge& edge) {
    const index_t loop = set_of(edge);
    // Tries the patch on each side of the edge. The triangle across is never NO_ID here, since
    // sharp edges are taken only where one exists.
    for (const index_t start : {edge.triangle, beside_[edge.triangle][edge.edge]}) {
      std::vector<index_t> patch{start};
      absl::flat_hash_set<index_t> seen{start};
      bool closed = true;
      for (std::size_t next = 0; closed && next < patch.size(); ++next) {
        const index_t t = patch[next];
        for (int e = 0; e < 3 && closed; ++e) {
          const index_t u = beside_[t][e];
          const auto found =
              set_of_edge_.find(edge_key(triangles_[t][e], triangles_[t][(e + 1) % 3]));
          // Edges of the loop itself bound the patch and are not crossed; any other edge is
          // crossed.
          if (found != set_of_edge_.end() && root(found->second) == loop) continue;
          // Meeting a border edge, or any non-loop edge once the patch holds
          // noise_patch_triangles, gives up on this side.
          if (u == NO_ID || patch.size() >= noise_patch_triangles) {
            closed = false;
          } else if (seen.insert(u).second) {
            patch.push_back(u);
          }
        }
      }
      if (closed && is_disk(patch)) return true;
    }
    return false;
  }

  bool is_disk(const std::vector<index_t>& patch) const {
    absl::flat_hash_set<index_t> vertices;
    absl::flat_hash_set<std::uint64_t> edges;
    for (const index_t t : patch) {
      for (int e = 0; e < 3; ++e) {
        vertices.insert(triangles_[t][e]);
        edges.insert(edge_key(triangles_[t][e], triangles_[t][(e + 1) % 3]));
      }
    }
    // V - E + F is 1 for a disk. For example, one triangle gives 3 - 3 + 1 = 1, while a ring of
    // triangles around a hole gives 0.
    return long(vertices.size()) - long(edges.size()) + long(patch.size()) == 1;
  }

  const std::vector<Vec3>& points_;
  const std::vector<std::array<index_t, 3>>& triangles_;
  const std::vector<std::array<index_t, 3>>& beside_;
  std::vector<SharpEdge> sharp_;
  absl::flat_hash_map<index_t, index_t> number_;  // of each sharp edge's vertices
  std::vector<index_t> parent_;                   // joins the numbers into sets
  absl::flat_hash_map<std::uint64_t, index_t> set_of_edge_;  // a number in its set
};

}  // namespace

std::vector<std::array<index_t, 2>> creases_at_size(
    const std::vector<Vec3>& points, const std::vector<std::array<index_t, 3>>& triangles,
    const std::vector<std::array<index_t, 3>>& beside, double feature_angle,
    const std::function<double(const Vec3&)>& size,
    const std::function<bool(index_t, index_t)>& on_line) {
  // Passed to meet_at_crease as a cosine rather than an angle, computed once for all edges.
  const double limit = std::cos(feature_angle);
  std::vector<Vec3> normals(triangles.size());
  for (index_t t = 0; t < triangles.size(); ++t) {
    const auto& v = triangles[t];
    normals[t] = normal(points[v[0]], points[v[1]], points[v[2]]);
  }
  std::vector<SharpEdge> sharp;
  for (index_t t = 0; t < triangles.size(); ++t) {
    for (int e = 0; e < 3; ++e) {
      const index_t u = beside[t][e];
      // t < u takes each inner edge once, from its lower triangle; a border edge, with NO_ID
      // across, is never sharp.
      if (u != NO_ID && t < u && meet_at_crease(normals[t], normals[u], limit) &&
          !on_line(triangles[t][e], triangles[t][(e + 1) % 3]))
        sharp.push_back({t, e});
    }
  }
  return SharpSets{points, triangles, beside, std::move(sharp)}.creases(size);
}

}  // namespace vemra::isotropic_remeshing
