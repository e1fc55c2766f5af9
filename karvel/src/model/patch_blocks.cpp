#include "patch_blocks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <karvel/geometry/box_tree.h>
#include <karvel/mesh/group_by_vertex.h>

namespace karvel {
namespace {

using Vec = std::array<double, 3>;

Vec position(const Point<3>& p) { return {p.value(0), p.value(1), p.value(2)}; }
Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
          a[0] * b[1] - a[1] * b[0]};
}

// The two sides of a patch: the one its triangles' normals point to, and the other.
index_t front(index_t patch) { return 2 * patch; }
index_t back(index_t patch) { return 2 * patch + 1; }

struct Sets {
  explicit Sets(index_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  index_t find(index_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void join(index_t a, index_t b) { parent[find(a)] = find(b); }
  std::vector<index_t> parent;
};

// The solid angle that triangle (a, b, c), seen from the origin, spans, signed by its
// orientation (Van Oosterom and Strackee 1983): a closed shell's add up to 4 pi times
// its winding number.
double solid_angle(const Vec& a, const Vec& b, const Vec& c) {
  const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b)),
               lc = std::sqrt(dot(c, c));
  return 2 * std::atan2(dot(a, cross(b, c)),
                        la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb);
}

// A triangle around an edge, by its angle about the edge from the first one.
struct Sheet {
  double angle;
  index_t patch;
  bool front_ahead;  // its front faces the way the angle grows
};

// Joins the sides that face each other across the space between two sheets next to each
// other around edge (a, b).
void join_around(const std::array<index_t, 2>& edge, absl::Span<const Point<3>> points,
                 absl::Span<const std::array<index_t, 3>> triangles,
                 absl::Span<const index_t> patch_of, const std::vector<index_t>& held,
                 std::vector<Sheet>& sheets, Sets& sides) {
  const auto [a, b] = edge;
  const Vec origin = position(points[a]);
  const Vec axis = sub(position(points[b]), origin);
  const double axis2 = dot(axis, axis);
  Vec x{}, y{};
  sheets.clear();
  for (const index_t t : held) {
    const auto& v = triangles[t];
    const index_t c = v[0] != a && v[0] != b   ? v[0]
                      : v[1] != a && v[1] != b ? v[1]
                                               : v[2];
    const Vec out = sub(position(points[c]), origin);
    const double along = dot(out, axis) / axis2;
    const Vec w{out[0] - along * axis[0], out[1] - along * axis[1],
                out[2] - along * axis[2]};
    // The angle grows from the first sheet towards axis x it.
    const Vec ahead = cross(axis, w);
    if (sheets.empty()) {
      x = w;
      y = ahead;
    }
    const Vec normal = cross(sub(position(points[v[1]]), position(points[v[0]])),
                             sub(position(points[v[2]]), position(points[v[0]])));
    sheets.push_back({std::atan2(dot(w, y) / std::sqrt(axis2), dot(w, x)), patch_of[t],
                      dot(normal, ahead) > 0});
  }
  std::sort(sheets.begin(), sheets.end(),
            [](const Sheet& p, const Sheet& q) { return p.angle < q.angle; });
  // Between a sheet and the next one round: the side of the first that looks ahead and
  // the side of the next that looks back.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const Sheet& here = sheets[i];
    const Sheet& next = sheets[(i + 1) % sheets.size()];
    sides.join(here.front_ahead ? front(here.patch) : back(here.patch),
               next.front_ahead ? back(next.patch) : front(next.patch));
  }
}

}  // namespace

std::vector<PatchBlock> find_patch_blocks(
    absl::Span<const Point<3>> points, absl::Span<const std::array<index_t, 3>> triangles,
    absl::Span<const index_t> patch_of, index_t nb_patches,
    absl::Span<const std::array<index_t, 2>> junctions) {
  // Inside a patch, an edge's two triangles face the same way: its sides go on. Only
  // where patches meet, or a patch ends, do the triangles around an edge need sorting.
  Sets sides{2 * nb_patches};
  if (!junctions.empty()) {
    const auto triangles_at = detail::group_by_vertex<index_t>(
        static_cast<index_t>(points.size()), [&triangles](auto&& visit) {
          for (index_t t = 0; t < triangles.size(); ++t) {
            for (const index_t v : triangles[t]) visit(v, t);
          }
        });
    std::vector<index_t> held;
    std::vector<Sheet> sheets;
    for (const auto& edge : junctions) {
      held.clear();
      for (index_t i = triangles_at.first[edge[0]]; i < triangles_at.first[edge[0] + 1];
           ++i) {
        const auto& v = triangles[triangles_at.items[i]];
        if (v[0] == edge[1] || v[1] == edge[1] || v[2] == edge[1]) {
          held.push_back(triangles_at.items[i]);
        }
      }
      join_around(edge, points, triangles, patch_of, held, sheets, sides);
    }
  }
  // Each shell (named by one of its sides): its volume, positive where it encloses
  // space, and a point of it.
  std::vector<index_t> shell(2 * nb_patches);
  for (index_t side = 0; side < shell.size(); ++side) shell[side] = sides.find(side);
  std::vector<double> volume(shell.size(), 0);
  std::vector<Vec> a_point(shell.size());
  std::vector<bool> has_point(shell.size(), false);
  std::vector<Vec> low(shell.size(), Vec{HUGE_VAL, HUGE_VAL, HUGE_VAL}),
      high(shell.size(), Vec{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL});
  for (index_t t = 0; t < triangles.size(); ++t) {
    const auto& v = triangles[t];
    const Vec p0 = position(points[v[0]]), p1 = position(points[v[1]]),
              p2 = position(points[v[2]]);
    const index_t behind = shell[back(patch_of[t])], ahead = shell[front(patch_of[t])];
    // A sheet with the same space on both sides encloses nothing.
    if (behind == ahead) continue;
    // The shell behind a triangle encloses what lies opposite its normal: the triangle
    // counts as it is there, turned over for the shell ahead.
    const double six = dot(p0, cross(p1, p2));
    volume[behind] += six / 6;
    volume[ahead] -= six / 6;
    for (const index_t side : {behind, ahead}) {
      for (const Vec* p : {&p0, &p1, &p2}) {
        for (int axis = 0; axis < 3; ++axis) {
          low[side][axis] = std::min(low[side][axis], (*p)[axis]);
          high[side][axis] = std::max(high[side][axis], (*p)[axis]);
        }
      }
      if (has_point[side]) continue;
      has_point[side] = true;
      a_point[side] = {(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3,
                       (p0[2] + p1[2] + p2[2]) / 3};
    }
  }
  // The winding number of shell `of` around q.
  const auto winding = [&](index_t of, const Vec& q) {
    double sum = 0;
    for (index_t t = 0; t < triangles.size(); ++t) {
      const bool behind = shell[back(patch_of[t])] == of;
      const bool ahead = shell[front(patch_of[t])] == of;
      if (behind == ahead) continue;
      const auto& v = triangles[t];
      const double angle =
          solid_angle(sub(position(points[v[0]]), q), sub(position(points[v[1]]), q),
                      sub(position(points[v[2]]), q));
      sum += behind ? angle : -angle;
    }
    return sum / (4 * M_PI);
  };
  // Blocks in the order of their shells' names: the same for the same soup.
  std::vector<index_t> enclosing, facing_out;
  for (index_t side = 0; side < shell.size(); ++side) {
    if (shell[side] != side || !has_point[side]) continue;
    (volume[side] > 0 ? enclosing : facing_out).push_back(side);
  }
  absl::flat_hash_map<index_t, index_t> block_of;  // shell -> block
  for (index_t i = 0; i < enclosing.size(); ++i) block_of[enclosing[i]] = i;
  // Shells that share a patch face each other across it: neither holds the other.
  absl::flat_hash_set<std::uint64_t> across;
  for (index_t patch = 0; patch < nb_patches; ++patch) {
    const index_t f = shell[front(patch)], k = shell[back(patch)];
    across.insert(std::uint64_t{std::min(f, k)} << 32 | std::max(f, k));
  }
  const auto share_a_patch = [&](index_t one, index_t other) {
    return across.contains(std::uint64_t{std::min(one, other)} << 32 |
                           std::max(one, other));
  };
  // Only a shell whose box holds a point can hold it (the tree finds those): the
  // winding number, a pass over the triangles, is asked of them alone.
  std::vector<Box3> boxes;
  for (const index_t candidate : enclosing)
    boxes.push_back({low[candidate], high[candidate]});
  const BoxTree tree{std::move(boxes)};
  // A shell facing out is a hole of the smallest block that holds it, or the outside.
  for (const index_t hole : facing_out) {
    const Vec& q = a_point[hole];
    index_t best = NO_ID;
    tree.for_each_overlapping({q, q}, [&](index_t item) {
      const index_t candidate = enclosing[item];
      if ((best == NO_ID || volume[candidate] < volume[best] ||
           (volume[candidate] == volume[best] && candidate < best)) &&
          !share_a_patch(hole, candidate) && winding(candidate, q) > 0.5) {
        best = candidate;
      }
    });
    if (best != NO_ID) block_of[hole] = block_of.at(best);
  }
  std::vector<PatchBlock> blocks(enclosing.size());
  for (index_t patch = 0; patch < nb_patches; ++patch) {
    const auto in_front = block_of.find(shell[front(patch)]);
    const auto in_back = block_of.find(shell[back(patch)]);
    const index_t f = in_front == block_of.end() ? NO_ID : in_front->second;
    const index_t k = in_back == block_of.end() ? NO_ID : in_back->second;
    if (f != NO_ID && f == k) {
      blocks[f].internal.push_back(patch);
      continue;
    }
    if (f != NO_ID) blocks[f].boundary.push_back(patch);
    if (k != NO_ID) blocks[k].boundary.push_back(patch);
  }
  return blocks;
}

}  // namespace karvel
