#include "working_mesh.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "creases_at_size.h"
#include "line_resampling.h"
#include "thresholds.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

const double sliver_sine = std::sin(sliver_angle);

index_t third(const std::array<index_t, 3>& t, index_t a, index_t b) {
  for (const index_t v : t) {
    if (v != a && v != b) return v;
  }
  return NO_ID;
}

}  // namespace

WorkingMesh::WorkingMesh(const SurfaceInput& input, const SurfaceSettings& settings)
    : settings_{settings},
      input_vertices_{static_cast<index_t>(input.points.size())},
      kind_(input.points.size(), VertexKind::free),
      ties_(input.points.size(), Tie{}),
      guess_(input.points.size(), NO_ID),
      around_(input.points.size()) {
  points_.resize_for_overwrite(input.points.size());
  std::copy(input.points.begin(), input.points.end(), points_.begin());
  for (const auto& triangle : input.triangles) add_triangle(triangle);
  // The border never changes: its vertices are on lines, which stay where they are.
  // Each vertex starts its projections from a triangle of its own.
  border_.assign(points_.size(), false);
  for (index_t t = 0; t < input.triangles.size(); ++t) {
    for (int e = 0; e < 3; ++e) {
      const auto& v = input.triangles[t];
      if (input.beside[t][e] == NO_ID) border_[v[e]] = border_[v[(e + 1) % 3]] = true;
      guess_[v[e]] = t;
    }
  }
  for (const auto& [vertex, tie] : input.line_vertices) {
    ties_[vertex] = tie;
    kind_[vertex] =
        tie.kind == Tie::line_point ? VertexKind::fixed : VertexKind::removable;
  }
  for (const auto& edge : input.line_edges) {
    edge_info_[edge_key(edge.from, edge.to)] = {EdgeKind::line, edge.line};
  }
  find_creases(input);
  // A line vertex held this way must stay on its line too: its tie says so.
  for (const index_t v : input.fixed_vertices) kind_[v] = VertexKind::fixed;
}

bool WorkingMesh::insert_line_points(const SurfaceInput& input) {
  // The line's new vertices inside input edges, each splitting what is left of its
  // edge; flips then turn around the slivers they fan out to.
  bool inserted = false;
  for (const auto& edge : input.line_edges) {
    index_t from = edge.from;
    for (const auto& [t, tie] : edge.points) {
      const Vec3 p = points_[edge.from] + (points_[edge.to] - points_[edge.from]) * t;
      from = split(from, edge.to, p, &tie);
      inserted = true;
    }
  }
  return inserted;
}

void WorkingMesh::checkpoint() {
  if (!settings_.guard) return;
  settings_.guard->count(static_cast<std::int64_t>(live_) -
                         static_cast<std::int64_t>(reported_));
  reported_ = live_;
  settings_.guard->checkpoint();
}

void WorkingMesh::checkpoint_every(std::size_t step) {
  if ((step & 0xffff) == 0xffff) checkpoint();
}

void WorkingMesh::add_triangle(const std::array<index_t, 3>& t) {
  const index_t index = static_cast<index_t>(triangles_.size());
  ++live_;
  triangles_.push_back(t);
  for (const index_t v : t) around_[v].push_back(index);
}

void WorkingMesh::forget(index_t vertex, index_t triangle) {
  auto& list = around_[vertex];
  list.erase(std::find(list.begin(), list.end(), triangle));
}

absl::InlinedVector<index_t, 12> WorkingMesh::neighbours(index_t v) const {
  absl::InlinedVector<index_t, 12> result;
  for (const index_t t : around_[v]) {
    for (const index_t w : triangles_[t]) {
      if (w != v && std::find(result.begin(), result.end(), w) == result.end()) {
        result.push_back(w);
      }
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

bool WorkingMesh::line_splits(index_t a, index_t b) const {
  const EdgeInfo* info = edge_info(a, b);
  return info && info->kind == EdgeKind::line &&
         settings_.line_midpoint(info->line, midpoint(points_[a], points_[b])) != NO_ID;
}

std::uint64_t WorkingMesh::shared_key(index_t v) const {
  return v < input_vertices_ ? v : parting_key(ties_[v], settings_.first_parting_line);
}

bool WorkingMesh::to_avoid(index_t a, index_t b) const {
  const auto* avoid = settings_.edges_to_avoid;
  if (!avoid) return false;
  const std::uint64_t ka = shared_key(a), kb = shared_key(b);
  return ka != not_shared && kb != not_shared && avoid->contains(key_edge(ka, kb));
}

double WorkingMesh::edge_ratio(index_t a, index_t b) const {
  return isotropic_remeshing::edge_ratio(points_[a], points_[b], settings_.size);
}

// Whether a triangle of normal n (not unit) over these vertices faces the way the
// input does where it lies: its own old normal is no witness, it may have turned
// already, and a needle turns over at a hair's move. The input triangle under each
// free vertex (where it was projected) tells; line and crease vertices' may lie across
// a crease, so a triangle of those alone asks the input nearest its centroid (an ear
// closed along a crease lies in the surface beyond it). In a piece, that is the whole
// surface's nearest, and so is the test of a triangle standing steeply on its piece's
// input: across a thin tube it may lie over another piece's. A section's triangles lie
// in its plane: their old normal tells.
bool WorkingMesh::faces_input(const std::array<index_t, 3>& t, const Vec3& n,
                              const Moved& moved) const {
  if (!settings_.surface) return true;
  const ClosestPoint* whole = settings_.whole_surface;
  bool asked = false, upright = true;
  for (const index_t w : t) {
    const index_t on = w == moved.vertex ? moved.guess : guess_[w];
    if (kind_[w] != VertexKind::free || on == NO_ID) continue;
    const Vec3 input = settings_.surface->triangle_normal(on);
    const double facing = dot(n, input);
    if (!(facing > 0)) return false;
    // Only a piece asks how steeply: the test of every move.
    upright = upright && (!whole || facing * facing >= steep_cosine * steep_cosine *
                                                           dot(n, n) * dot(input, input));
    asked = true;
  }
  if (asked && upright) return true;
  const auto at = [&](index_t w) -> const Vec3& {
    return w == moved.vertex ? moved.point : points_[w];
  };
  const Vec3 centroid = (at(t[0]) + at(t[1]) + at(t[2])) * (1.0 / 3);
  if (whole) {
    return dot(n, whole->triangle_normal(whole->nearest(centroid, NO_ID).triangle)) > 0;
  }
  const index_t guess = t[0] == moved.vertex ? moved.guess : guess_[t[0]];
  const auto under = settings_.surface->closest(centroid, guess).triangle;
  return dot(n, settings_.surface->triangle_normal(under)) > 0;
}

void WorkingMesh::find_creases(const SurfaceInput& input) {
  if (!settings_.surface) return;  // a section is flat
  absl::flat_hash_map<index_t, index_t> crease_degree;
  for (const auto& [a, b] : creases_at_size(
           input.points, input.triangles, input.beside, settings_.feature_angle,
           settings_.size,
           [this](index_t a, index_t b) { return edge_info(a, b) != nullptr; })) {
    edge_info_[edge_key(a, b)] = {EdgeKind::crease, NO_ID};
    ++crease_degree[a];
    ++crease_degree[b];
  }
  for (const auto& [v, degree] : crease_degree) {
    if (kind_[v] == VertexKind::free) {
      kind_[v] = degree == 2 ? VertexKind::crease : VertexKind::fixed;
    } else if (kind_[v] == VertexKind::removable) {
      // A crease that meets a line ends at a vertex the line must keep.
      kind_[v] = VertexKind::fixed;
    }
  }
}

index_t WorkingMesh::split(index_t a, index_t b, const Vec3& p, const Tie* line_point) {
  const index_t m = static_cast<index_t>(points_.size());
  points_.push_back(p);
  ties_.push_back({});
  // The projection starts from where an end of the edge was projected.
  guess_.push_back(guess_[a] != NO_ID ? guess_[a] : guess_[b]);
  around_.emplace_back();
  border_.push_back(edge_triangles(a, b).size() == 1);
  if (const EdgeInfo* constrained = edge_info(a, b)) {
    const EdgeInfo info = *constrained;
    edge_info_.erase(edge_key(a, b));
    edge_info_[edge_key(a, m)] = info;
    edge_info_[edge_key(m, b)] = info;
    if (info.kind == EdgeKind::crease) {
      kind_.push_back(VertexKind::crease);
    } else {
      kind_.push_back(VertexKind::fixed);
      if (line_point) {
        ties_.back() = *line_point;
      } else {
        // The line made the same midpoint: the two are one vertex.
        const index_t point = settings_.line_midpoint(info.line, p);
        if (point == NO_ID)
          throw std::logic_error{"remesh: a surface split a line apart"};
        ties_.back() = {Tie::line_point, info.line, point};
      }
    }
  } else {
    kind_.push_back(VertexKind::free);
  }
  for (const index_t t : edge_triangles(a, b)) {
    auto& triangle = triangles_[t];
    // Rotate so that the triangle reads (x, y, z) with {x, y} = {a, b}.
    int i = 0;
    while (!((triangle[i] == a && triangle[(i + 1) % 3] == b) ||
             (triangle[i] == b && triangle[(i + 1) % 3] == a))) {
      ++i;
    }
    const index_t x = triangle[i], y = triangle[(i + 1) % 3], z = triangle[(i + 2) % 3];
    triangle = {x, m, z};
    around_[m].push_back(t);
    forget(y, t);
    add_triangle({m, y, z});
  }
  return m;
}

bool WorkingMesh::can_collapse(index_t v, index_t u, bool forced) {
  return can_collapse(v, u, forced, points_[u], guess_[u]);
}

bool WorkingMesh::can_collapse(index_t v, index_t u, bool forced, const Vec3& p,
                               index_t guess) {
  const VertexKind kind = kind_[v];
  if (kind == VertexKind::fixed || kind == VertexKind::dead) return false;
  const EdgeInfo* along = edge_info(v, u);
  if (kind == VertexKind::free && along) return false;
  if (kind == VertexKind::crease && (!along || along->kind != EdgeKind::crease)) {
    return false;
  }
  if (kind == VertexKind::removable && (!along || along->kind != EdgeKind::line)) {
    return false;
  }
  const auto shared = edge_triangles(v, u);
  if (shared.empty()) return false;
  // No long edge: the test that refuses most, first.
  if (!forced) {
    for (const index_t center : {v, u}) {
      for (const index_t t : around_[center]) {
        const auto& triangle = triangles_[t];
        if (holds(triangle, u) && holds(triangle, v)) continue;
        for (const index_t w : triangle) {
          if (w != u && w != v &&
              isotropic_remeshing::edge_ratio(p, points_[w], settings_.size) >
                  long_ratio) {
            return false;
          }
        }
      }
    }
  }
  // Link condition: the only common neighbours are the shared triangles' third
  // vertices.
  const auto around_u = neighbours(u);
  const auto around_v = neighbours(v);
  index_t common = 0;
  for (const index_t w : around_v) {
    if (std::binary_search(around_u.begin(), around_u.end(), w)) ++common;
  }
  if (common != shared.size()) return false;
  // The edges that v hands to u: a line edge stays one; no other may be one to avoid.
  for (const index_t w : around_v) {
    if (w == u || std::binary_search(around_u.begin(), around_u.end(), w)) continue;
    if (!is_line_edge(v, w) && to_avoid(u, w)) return false;
  }
  // Every triangle left around v or u, with v merged into u at p: no fold, no sliver
  // (none thinner than the thinnest there was: a fan of slivers must still coarsen).
  const auto at = [&](index_t w) -> const Vec3& { return w == u ? p : points_[w]; };
  double thinnest_before = -1;
  const auto thinner_than_before = [&](double angle) {
    if (thinnest_before < 0) {
      thinnest_before = M_PI;
      for (const index_t center : {v, u}) {
        for (const index_t t : around_[center]) {
          const auto& triangle = triangles_[t];
          thinnest_before = std::min(
              thinnest_before, smallest_angle(points_[triangle[0]], points_[triangle[1]],
                                              points_[triangle[2]]));
        }
      }
    }
    return angle < thinnest_before;
  };
  for (const index_t center : {v, u}) {
    for (const index_t t : around_[center]) {
      const auto& triangle = triangles_[t];
      if (holds(triangle, u) && holds(triangle, v)) continue;
      std::array<index_t, 3> moved = triangle;
      for (auto& w : moved) {
        if (w == v) w = u;
      }
      const Vec3 before = triangle_normal(triangle);
      const Vec3 after = normal(at(moved[0]), at(moved[1]), at(moved[2]));
      const double lengths = norm(before) * norm(after);
      if (!(lengths > 0) || dot(before, after) < collapse_turn_cosine * lengths)
        return false;
      // Never turns one that faced the input; one that did not may be mended.
      if (!faces_input(moved, after, {u, guess, p}) && faces_input(triangle, before)) {
        return false;
      }
      if (forced) continue;
      const double angle = smallest_angle(at(moved[0]), at(moved[1]), at(moved[2]));
      if (angle < sliver_angle && thinner_than_before(angle)) return false;
    }
  }
  // No triangle may come out twice.
  for (const index_t t : around_[v]) {
    if (holds(triangles_[t], u)) continue;
    const auto& triangle = triangles_[t];
    for (const index_t s : around_[u]) {
      const auto& other = triangles_[s];
      bool same = true;
      for (const index_t w : triangle) {
        if (w != v && !holds(other, w)) same = false;
      }
      if (same) return false;
    }
  }
  return true;
}

void WorkingMesh::collapse(index_t v, index_t u) {
  collapse(v, u, points_[u], guess_[u]);
}

void WorkingMesh::collapse(index_t v, index_t u, const Vec3& p, index_t guess) {
  points_[u] = p;
  guess_[u] = guess;
  const auto neighbours_of_v = neighbours(v);
  for (const index_t t : edge_triangles(v, u)) {
    for (const index_t w : triangles_[t]) forget(w, t);
    triangles_[t] = {NO_ID, NO_ID, NO_ID};
    --live_;
  }
  for (const index_t t : around_[v]) {
    for (auto& w : triangles_[t]) {
      if (w == v) w = u;
    }
    around_[u].push_back(t);
  }
  // Constrained edges at v move to u.
  for (const index_t w : neighbours_of_v) {
    const auto found = edge_info_.find(edge_key(v, w));
    if (found == edge_info_.end()) continue;
    const EdgeInfo info = found->second;
    edge_info_.erase(found);
    if (w != u) edge_info_.emplace(edge_key(u, w), info);
  }
  around_[v].clear();
  kind_[v] = VertexKind::dead;
}

bool WorkingMesh::flippable(index_t a, index_t b, Flip& flip) const {
  if (edge_info(a, b)) return false;
  const auto pair = edge_triangles(a, b);
  if (pair.size() != 2) return false;
  index_t t1 = pair[0], t2 = pair[1];
  // t1 runs a -> b.
  const auto runs = [&](index_t t, index_t x, index_t y) {
    const auto& tr = triangles_[t];
    for (int i = 0; i < 3; ++i) {
      if (tr[i] == x && tr[(i + 1) % 3] == y) return true;
    }
    return false;
  };
  if (!runs(t1, a, b)) std::swap(t1, t2);
  if (!runs(t1, a, b) || !runs(t2, b, a)) return false;
  const index_t c = third(triangles_[t1], a, b), d = third(triangles_[t2], a, b);
  if (c == d) return false;
  flip = {t1, t2, a, b, c, d};
  return true;
}

bool WorkingMesh::keeps_shape(const Flip& f) const {
  const index_t t1 = f.t1, t2 = f.t2, a = f.a, b = f.b, c = f.c, d = f.d;
  if (joined(c, d) || to_avoid(c, d)) return false;
  const Vec3 n1 = triangle_normal(triangles_[t1]), n2 = triangle_normal(triangles_[t2]);
  const double l1 = norm(n1), l2 = norm(n2);
  if (!(l1 > 0 && l2 > 0) || dot(n1, n2) < flip_plane_cosine * l1 * l2) return false;
  const Vec3 n = n1 * (1 / l1) + n2 * (1 / l2);
  const Vec3 m1 = normal(points_[d], points_[c], points_[a]);
  const Vec3 m2 = normal(points_[c], points_[d], points_[b]);
  if (dot(m1, n) <= flip_edge_on_cosine * norm(m1) * norm(n) ||
      dot(m2, n) <= flip_edge_on_cosine * norm(m2) * norm(n)) {
    return false;
  }
  // No more of the two turned against the input than before.
  const int turned_after =
      (faces_input({d, c, a}, m1) ? 0 : 1) + (faces_input({c, d, b}, m2) ? 0 : 1);
  return turned_after == 0 ||
         turned_after <= (faces_input(triangles_[t1], n1) ? 0 : 1) +
                             (faces_input(triangles_[t2], n2) ? 0 : 1);
}

void WorkingMesh::flip(const Flip& f) {
  triangles_[f.t1] = {f.d, f.c, f.a};
  triangles_[f.t2] = {f.c, f.d, f.b};
  forget(f.a, f.t2);
  forget(f.b, f.t1);
  around_[f.c].push_back(f.t2);
  around_[f.d].push_back(f.t1);
}

double WorkingMesh::smallest_before(const Flip& f) const {
  return std::min(smallest_angle(points_[f.a], points_[f.b], points_[f.c]),
                  smallest_angle(points_[f.b], points_[f.a], points_[f.d]));
}

double WorkingMesh::smallest_after(const Flip& f) const {
  return std::min(smallest_angle(points_[f.d], points_[f.c], points_[f.a]),
                  smallest_angle(points_[f.c], points_[f.d], points_[f.b]));
}

void WorkingMesh::project(index_t v) {
  if (!settings_.surface) return;
  const auto hit = settings_.surface->closest(points_[v], guess_[v]);
  points_[v] = hit.point;
  guess_[v] = hit.triangle;
}

void WorkingMesh::project_unless_turning(index_t v) {
  const Vec3 at = points_[v];
  const index_t guess = guess_[v];
  project(v);
  for (const index_t t : around_[v]) {
    const auto& tr = triangles_[t];
    const Vec3 after = triangle_normal(tr);
    Vec3 corners[3];
    for (int i = 0; i < 3; ++i) corners[i] = tr[i] == v ? at : points_[tr[i]];
    const Vec3 before = normal(corners[0], corners[1], corners[2]);
    if (!(dot(before, after) > 0) ||
        (!faces_input(tr, after) && faces_input(tr, before, {v, guess, at}))) {
      points_[v] = at;
      guess_[v] = guess;
      return;
    }
  }
}

bool WorkingMesh::move(index_t v, const Vec3& target) {
  const Vec3 old = points_[v];
  points_[v] = target;
  const index_t old_guess = guess_[v];
  project(v);
  // No fold against where it stood or against the input, and no sliver thinner than
  // the thinnest there was: a move that would make one is not made.
  bool folded = false, sliver = false;
  for (const index_t t : around_[v]) {
    const auto& tr = triangles_[t];
    const Vec3 after = triangle_normal(tr);
    const Vec3 before =
        normal(tr[0] == v ? old : points_[tr[0]], tr[1] == v ? old : points_[tr[1]],
               tr[2] == v ? old : points_[tr[2]]);
    if (dot(before, after) <= smoothing_turn_cosine * norm(before) * norm(after) ||
        (!faces_input(tr, after) && faces_input(tr, before, {v, old_guess, old}))) {
      folded = true;
      break;
    }
    sliver = sliver ||
             thinner_than(points_[tr[0]], points_[tr[1]], points_[tr[2]], sliver_sine);
  }
  if (!folded && sliver) {
    double thinnest_before = M_PI, thinnest_after = M_PI;
    for (const index_t t : around_[v]) {
      const auto& tr = triangles_[t];
      thinnest_after = std::min(
          thinnest_after, smallest_angle(points_[tr[0]], points_[tr[1]], points_[tr[2]]));
      thinnest_before =
          std::min(thinnest_before, smallest_angle(tr[0] == v ? old : points_[tr[0]],
                                                   tr[1] == v ? old : points_[tr[1]],
                                                   tr[2] == v ? old : points_[tr[2]]));
    }
    folded = thinnest_after < thinnest_before;
  }
  if (folded) {
    points_[v] = old;
    guess_[v] = old_guess;
  }
  return !folded;
}

SurfaceOutput WorkingMesh::output() const {
  SurfaceOutput out;
  std::vector<index_t> number(points_.size(), NO_ID);
  for (index_t v = 0; v < points_.size(); ++v) {
    if (kind_[v] == VertexKind::dead || around_[v].empty()) continue;
    number[v] = static_cast<index_t>(out.points.size());
    out.points.push_back(points_[v]);
    out.ties.push_back(ties_[v]);
    out.input_vertices.push_back(v < input_vertices_ ? v : NO_ID);
  }
  for (const auto& t : triangles_) {
    if (t[0] == NO_ID) continue;
    out.triangles.push_back({number[t[0]], number[t[1]], number[t[2]]});
  }
  return out;
}

}  // namespace vemra::isotropic_remeshing
