#include "surface_remesher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <absl/types/span.h>
#include <karvel/basic/trivial_vector.h>

#include "line_resampling.h"
#include "parallel_blocks.h"
#include "thresholds.h"
#include "working_mesh.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

// The bits of i, well mixed (the finaliser of SplitMix64, Steele et al. 2014).
std::uint64_t mixed_bits(std::uint64_t i) {
  std::uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Two unit vectors across the unit vector n and each other.
std::pair<Vec3, Vec3> tangent_frame(const Vec3& n) {
  Vec3 x = std::abs(n[0]) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  x = x - n * dot(x, n);
  x = x * (1 / norm(x));
  return {x, cross(n, x)};
}

// The passes of incremental isotropic remeshing (Botsch and Kobbelt 2004) over a
// working mesh, whose operations keep themselves valid: what to split, collapse, flip
// and move, in which order.
class SurfaceRemeshing {
 public:
  SurfaceRemeshing(const SurfaceInput& input, const SurfaceSettings& settings)
      : settings_{settings}, mesh_{input, settings} {
    // The lines' new points split what is left of their edges; flips then turn around
    // the slivers they fan out to.
    if (mesh_.insert_line_points(input)) flip_for_angles();
  }

  SurfaceOutput output() const { return mesh_.output(); }

  void run() {
    mesh_.checkpoint();
    for (int round = 0; round < settings_.iterations; ++round) {
      split_long_edges(round == 0 ? first_split_ratio : long_ratio);
      if (round == 0) {
        shake();
        flip_for_angles();
      }
      // Only where nothing comes out too long or too thin: dropped all at once, the line
      // vertices the line does not keep would leave slivers along a coarse border.
      drop_removable_vertices(false);
      collapse_short_edges();
      flip_for_valence();
      smooth();
    }
    drop_removable_vertices(true);
    split_long_edges(long_ratio);
    split_remaining_line_edges();
    // The splits of what the forced drops and the last smoothing left long can land a
    // hair from a vertex, or leave a short edge where a fan's centre thinned out last.
    collapse_short_edges();
    flip_for_angles();
    for (int round = 0; round < relaxation_rounds; ++round) {
      relax();
      flip_for_angles();
    }
    for (int round = 0; round < lift_rounds; ++round) {
      lift_thinnest();
      flip_for_angles();
    }
    mesh_.checkpoint();
  }

 private:
  // The edge of the triangle that a split would take: its longest edge, leaving out line
  // edges that their line does not split, or -1.
  int longest_splittable(const std::array<index_t, 3>& t) const {
    int longest = -1;
    double length = 0;
    std::uint64_t key = 0;
    for (int e = 0; e < 3; ++e) {
      const index_t a = t[e], b = t[(e + 1) % 3];
      if (mesh_.is_line_edge(a, b) && !mesh_.line_splits(a, b)) continue;
      const double l = distance(mesh_.point(a), mesh_.point(b));
      // Equal lengths go to the lower pair of vertices, the same from either triangle:
      // the longest edge of the whole mesh is then the longest of both its triangles.
      if (longest < 0 || l > length || (l == length && edge_key(a, b) < key)) {
        length = l;
        key = edge_key(a, b);
        longest = e;
      }
    }
    return longest;
  }

  // The key of the edge that triangle t asks to split, or 0: its longest, if over the
  // threshold and the longest of every triangle it borders; each edge from one triangle
  // only, the one that runs it from its lower vertex, or its only one.
  std::uint64_t long_edge_of(index_t candidate, double threshold) const {
    const auto& t = mesh_.triangle(candidate);
    if (t[0] == NO_ID) return 0;
    const int e = longest_splittable(t);
    if (e < 0) return 0;
    const index_t a = t[e], b = t[(e + 1) % 3];
    if (!(mesh_.edge_ratio(a, b) > threshold)) return 0;
    for (const index_t other : mesh_.edge_triangles(a, b)) {
      const auto& o = mesh_.triangle(other);
      const int oe = longest_splittable(o);
      if (edge_key(o[oe], o[(oe + 1) % 3]) != edge_key(a, b)) return 0;
    }
    if (a < b || mesh_.on_border_edge(a, b)) return edge_key(a, b);
    return 0;
  }

  // Splits, pass after pass, the long edges that are the longest of every triangle they
  // border: bisecting longest edges keeps the angles of a coarse input from collapsing.
  void split_long_edges(double threshold) {
    // The first pass looks at every triangle, the next ones only near the last splits:
    // nothing else changed.
    std::vector<index_t> candidates;
    for (index_t t = 0; t < mesh_.nb_triangle_slots(); ++t) {
      if (mesh_.triangle(t)[0] != NO_ID) candidates.push_back(t);
    }
    std::vector<std::uint32_t> seen(mesh_.nb_triangle_slots(), 0);
    karvel::TrivialVector<std::uint64_t> long_edges;
    std::vector<index_t> touched;
    for (std::uint32_t pass = 1; pass <= split_passes && !candidates.empty(); ++pass) {
      mesh_.checkpoint();
      long_edges.resize_for_overwrite(candidates.size());
      for_each_item(candidates.size(), [&](std::size_t i) {
        long_edges[i] = long_edge_of(candidates[i], threshold);
      });
      long_edges.resize(static_cast<std::size_t>(
          std::remove(long_edges.begin(), long_edges.end(), 0) - long_edges.begin()));
      // The splits of a pass are apart, so their order only numbers the new vertices and
      // triangles: in the order of the edges' lower vertex, they lie near their
      // neighbours in memory (a refined icosphere takes 0.88 of the time of longest
      // first).
      std::sort(long_edges.begin(), long_edges.end());
      // An edge two triangles run the same way (a mesh that is not oriented) is listed
      // twice: it is split once.
      long_edges.resize(static_cast<std::size_t>(
          std::unique(long_edges.begin(), long_edges.end()) - long_edges.begin()));
      // The edges are those of disjoint pairs of triangles, so no split of the pass
      // touches another's new vertex: they are projected together afterwards.
      touched.clear();
      for (const std::uint64_t key : long_edges) {
        const auto a = static_cast<index_t>(key >> 32);
        const auto b = static_cast<index_t>(key);
        touched.push_back(mesh_.split(a, b, midpoint(mesh_.point(a), mesh_.point(b))));
      }
      // Onto the surface at once: a smoothing that is refused leaves it there. A line
      // vertex stays the line's, bit for bit.
      for_each_item(touched.size(), [&](std::size_t i) {
        if (mesh_.kind(touched[i]) != VertexKind::fixed)
          mesh_.project_unless_turning(touched[i]);
      });
      // The triangles whose longest edge, or whose neighbour across it, can have
      // changed: those around the new vertices, and those across their far edges.
      seen.resize(mesh_.nb_triangle_slots(), 0);
      candidates.clear();
      const auto add = [&](index_t t) {
        if (seen[t] == pass) return;
        seen[t] = pass;
        candidates.push_back(t);
      };
      for (const index_t m : touched) {
        for (const index_t t : mesh_.around(m)) {
          add(t);
          const auto& triangle = mesh_.triangle(t);
          const int at = triangle[0] == m ? 0 : triangle[1] == m ? 1 : 2;
          for (const index_t across :
               mesh_.edge_triangles(triangle[(at + 1) % 3], triangle[(at + 2) % 3])) {
            add(across);
          }
        }
      }
    }
  }

  // Whatever held a line edge back from its bisection, the line has those vertices: the
  // surface takes them too.
  void split_remaining_line_edges() {
    for (bool again = true; again;) {
      again = false;
      for (index_t t = 0; t < mesh_.nb_triangle_slots(); ++t) {
        for (int e = 0; e < 3 && mesh_.triangle(t)[0] != NO_ID; ++e) {
          const index_t a = mesh_.triangle(t)[e], b = mesh_.triangle(t)[(e + 1) % 3];
          if (mesh_.is_line_edge(a, b) && mesh_.line_splits(a, b)) {
            mesh_.split(a, b, midpoint(mesh_.point(a), mesh_.point(b)));
            again = true;
          }
        }
      }
    }
  }

  // Collapses the input line vertices that the line drops along it; `forced`: whatever
  // the edges and angles left, as long as nothing folds.
  void drop_removable_vertices(bool forced) {
    for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
      if (mesh_.kind(v) != VertexKind::removable) continue;
      for (const index_t u : mesh_.neighbours(v)) {
        if (mesh_.can_collapse(v, u, forced)) {
          mesh_.collapse(v, u);
          break;
        }
      }
    }
  }

  void collapse_short_edges() {
    std::vector<std::pair<double, std::uint64_t>> short_edges;
    for (index_t slot = 0; slot < mesh_.nb_triangle_slots(); ++slot) {
      const auto& t = mesh_.triangle(slot);
      if (t[0] == NO_ID) continue;
      for (int e = 0; e < 3; ++e) {
        const index_t a = t[e], b = t[(e + 1) % 3];
        if (a > b && !mesh_.on_border_edge(a, b)) continue;
        const double ratio = mesh_.edge_ratio(a, b);
        if (ratio < short_ratio) short_edges.push_back({ratio, edge_key(a, b)});
      }
    }
    std::sort(short_edges.begin(), short_edges.end());
    for (std::size_t i = 0; i < short_edges.size(); ++i) {
      mesh_.checkpoint_every(i);
      const std::uint64_t key = short_edges[i].second;
      const index_t a = static_cast<index_t>(key >> 32), b = static_cast<index_t>(key);
      if (mesh_.kind(a) == VertexKind::dead || mesh_.kind(b) == VertexKind::dead)
        continue;
      if (mesh_.edge_triangles(a, b).empty() || mesh_.edge_ratio(a, b) >= short_ratio)
        continue;
      // Two free vertices meet half way, on the surface: the new edges are shorter than
      // from either end.
      if (mesh_.kind(a) == VertexKind::free && mesh_.kind(b) == VertexKind::free) {
        Vec3 middle = midpoint(mesh_.point(a), mesh_.point(b));
        index_t guess = mesh_.guess(a);
        if (settings_.surface) {
          const auto hit = settings_.surface->closest(middle, guess);
          middle = hit.point;
          guess = hit.triangle;
        }
        if (mesh_.can_collapse(b, a, false, middle, guess)) {
          mesh_.collapse(b, a, middle, guess);
          continue;
        }
      }
      if (mesh_.can_collapse(b, a, false)) {
        mesh_.collapse(b, a);
      } else if (mesh_.can_collapse(a, b, false)) {
        mesh_.collapse(a, b);
      }
    }
  }

  // Flips the wanted edges of the triangles in `visit`, in turn. Each edge is looked at
  // from the triangle that runs it from its lower vertex; `may_want` is a cheap test of
  // its two vertices that every wanted edge passes, asked before the flip is looked up.
  // With `next`, gives the triangles to look at again, in order: the flipped pairs and
  // those across their outer edges, whose edges are the only ones a flip can have made
  // wanted.
  template <typename MayWant, typename Wanted>
  void flip_edges(MayWant may_want, Wanted wanted, const std::vector<index_t>& visit,
                  std::vector<index_t>* next = nullptr) {
    if (next) next->clear();
    for (std::size_t i = 0; i < visit.size(); ++i) {
      mesh_.checkpoint_every(i);
      const index_t t = visit[i];
      for (int e = 0; e < 3; ++e) {
        const auto& triangle = mesh_.triangle(t);
        if (triangle[0] == NO_ID) break;
        const index_t a = triangle[e], b = triangle[(e + 1) % 3];
        if (a > b || !may_want(a, b)) continue;
        Flip flip;
        // The wish first: it is cheaper than the shape.
        if (!(mesh_.flippable(a, b, flip) && wanted(flip) && mesh_.keeps_shape(flip)))
          continue;
        mesh_.flip(flip);
        if (!next) continue;
        for (const auto& [x, y] :
             {std::pair{flip.a, flip.c}, std::pair{flip.a, flip.d},
              std::pair{flip.b, flip.c}, std::pair{flip.b, flip.d}}) {
          for (const index_t side : mesh_.edge_triangles(x, y)) next->push_back(side);
        }
      }
    }
    if (next) {
      std::sort(next->begin(), next->end());
      next->erase(std::unique(next->begin(), next->end()), next->end());
    }
  }

  void flip_for_valence() {
    std::vector<index_t> every(mesh_.nb_triangle_slots());
    for (index_t t = 0; t < every.size(); ++t) every[t] = t;
    const auto target = [this](index_t v) { return mesh_.on_border(v) ? 4 : 6; };
    const auto deviation = [this, &target](index_t v, int change) {
      return std::abs(static_cast<int>(mesh_.valence(v)) + change - target(v));
    };
    flip_edges(
        // A flip takes a neighbour from each end of the edge and gives one to each
        // opposite vertex: with neither end above its target, the ends' deviations grow
        // by two and the opposite vertices' shrink by two at most.
        [this, &target](index_t a, index_t b) {
          return static_cast<int>(mesh_.valence(a)) > target(a) ||
                 static_cast<int>(mesh_.valence(b)) > target(b);
        },
        [this, &deviation](const Flip& f) {
          const int before = deviation(f.a, 0) + deviation(f.b, 0) + deviation(f.c, 0) +
                             deviation(f.d, 0);
          const int after = deviation(f.a, -1) + deviation(f.b, -1) + deviation(f.c, 1) +
                            deviation(f.d, 1);
          return after < before &&
                 mesh_.smallest_after(f) >=
                     valence_flip_angle_share * mesh_.smallest_before(f);
        },
        every);
  }

  // Towards a Delaunay mesh: an edge whose two opposite angles add up to more than pi is
  // flipped (which, in a plane, raises the smallest angle).
  void flip_for_angles() {
    const auto wanted = [this](const Flip& f) {
      const Vec3 u1 = mesh_.point(f.a) - mesh_.point(f.c),
                 v1 = mesh_.point(f.b) - mesh_.point(f.c);
      const Vec3 u2 = mesh_.point(f.b) - mesh_.point(f.d),
                 v2 = mesh_.point(f.a) - mesh_.point(f.d);
      // sin(alpha + beta) < 0, each sine and cosine scaled by its two lengths.
      const double scale =
          std::sqrt(dot(u1, u1) * dot(v1, v1) * dot(u2, u2) * dot(v2, v2));
      return norm(cross(u1, v1)) * dot(u2, v2) + dot(u1, v1) * norm(cross(u2, v2)) <
             -1e-9 * scale;
    };
    // The first pass visits the triangles with an edge to flip as the mesh stands (found
    // on the pool), each next pass those around the last one's flips. An edge is wanted
    // only if an angle across it is obtuse (with both cosines at least 0, the test's
    // left side is at least 0): each triangle looks up the flip of an edge only across
    // its obtuse angle, and names the triangle that runs the edge from its lower vertex.
    karvel::TrivialVector<std::array<index_t, 3>> askers;
    askers.resize_for_overwrite(mesh_.nb_triangle_slots());
    for_each_item(mesh_.nb_triangle_slots(), [&](std::size_t t) {
      askers[t] = {NO_ID, NO_ID, NO_ID};
      const auto& triangle = mesh_.triangle(t);
      for (int e = 0; e < 3 && triangle[0] != NO_ID; ++e) {
        const index_t a = triangle[e], b = triangle[(e + 1) % 3],
                      c = triangle[(e + 2) % 3];
        if (!(dot(mesh_.point(a) - mesh_.point(c), mesh_.point(b) - mesh_.point(c)) <
              0)) {
          continue;
        }
        Flip flip;
        if (mesh_.flippable(std::min(a, b), std::max(a, b), flip) && wanted(flip)) {
          askers[t][e] = flip.t1;
        }
      }
    });
    std::vector<index_t> visit;
    for (const auto& asking : askers) {
      for (const index_t t : asking) {
        if (t != NO_ID) visit.push_back(t);
      }
    }
    std::sort(visit.begin(), visit.end());
    visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
    std::vector<index_t> next;
    const auto any_edge = [](index_t, index_t) { return true; };
    for (int pass = 0; pass < angle_flip_passes && !visit.empty(); ++pass) {
      flip_edges(any_edge, wanted, visit, &next);
      visit.swap(next);
    }
  }

  void smooth() {
    for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
      mesh_.checkpoint_every(v);
      if (mesh_.kind(v) != VertexKind::free || mesh_.around(v).empty()) continue;
      Vec3 centroid{0, 0, 0}, vertex_normal{0, 0, 0};
      double area = 0;
      for (const index_t t : mesh_.around(v)) {
        const auto& tr = mesh_.triangle(t);
        const Vec3 n = mesh_.triangle_normal(tr);
        const double a = norm(n);
        centroid =
            centroid +
            (mesh_.point(tr[0]) + mesh_.point(tr[1]) + mesh_.point(tr[2])) * (a / 3);
        vertex_normal = vertex_normal + n;
        area += a;
      }
      if (!(area > 0)) continue;
      centroid = centroid * (1 / area);
      const double length = norm(vertex_normal);
      if (!(length > 0)) continue;
      const Vec3 n = vertex_normal * (1 / length);
      const Vec3 old = mesh_.point(v);
      const Vec3 step = centroid - old;
      mesh_.move(v, old + step - n * dot(step, n));
    }
  }

  // Rounder triangles than smoothing alone gives: each free vertex moves to where the
  // optimal Delaunay triangulation's energy over its fan is least, the mean of its
  // triangles' circumcentres weighted by their areas (Chen and Xu 2004; Alliez et al.
  // 2005, "Variational tetrahedral meshing"), within its tangent plane and back onto the
  // input, guarded as every move is. Where the size varies, the weights take the density
  // 1 / h^4 of a mesh of that size, from each triangle's centroid before the pass: a
  // plain mean would pull small triangles towards large ones.
  void relax() {
    karvel::TrivialVector<double> density;
    density.resize_for_overwrite(mesh_.nb_triangle_slots());
    for_each_item(mesh_.nb_triangle_slots(), [&](std::size_t t) {
      const auto& tr = mesh_.triangle(t);
      if (tr[0] == NO_ID) return;
      const double h = settings_.size(
          (mesh_.point(tr[0]) + mesh_.point(tr[1]) + mesh_.point(tr[2])) * (1.0 / 3));
      density[t] = 1 / (h * h * h * h);
    });
    for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
      mesh_.checkpoint_every(v);
      if (mesh_.kind(v) != VertexKind::free || mesh_.around(v).empty()) continue;
      Vec3 centres{0, 0, 0}, vertex_normal{0, 0, 0};
      double weights = 0;
      for (const index_t t : mesh_.around(v)) {
        const auto& tr = mesh_.triangle(t);
        const Vec3& p = mesh_.point(tr[0]);
        const Vec3 a = mesh_.point(tr[1]) - p, b = mesh_.point(tr[2]) - p;
        const Vec3 n = cross(a, b);
        const double n2 = dot(n, n);
        if (!(n2 > 0)) continue;
        const Vec3 centre =
            p + (cross(n, a) * dot(b, b) + cross(b, n) * dot(a, a)) * (1 / (2 * n2));
        const double weight = std::sqrt(n2) * density[t];
        centres = centres + centre * weight;
        vertex_normal = vertex_normal + n;
        weights += weight;
      }
      const double length = norm(vertex_normal);
      if (!(weights > 0) || !(length > 0)) continue;
      const Vec3 n = vertex_normal * (1 / length);
      if (!nearly_flat(v, n)) continue;
      const Vec3 old = mesh_.point(v);
      const Vec3 step = centres * (1 / weights) - old;
      mesh_.move(v, old + step - n * dot(step, n));
    }
  }

  // Bisection leaves the lattice of the input's cells, sheared as they were, and so do
  // the rounds after it: every lattice is a fixed point of smoothing and relaxation, and
  // all its vertices have valence 6 already, so no flip is wanted. Each free vertex on a
  // nearly flat fan moves once, by up to shake_share of the size or of its shortest edge
  // (a thin tube is not crossed), in a direction of its own (a hash of its index: the
  // same on every run), guarded as every move is; the rounds then settle an irregular
  // mesh, whose triangles come out rounder than the sheared lattice's.
  void shake() {
    for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
      mesh_.checkpoint_every(v);
      if (mesh_.kind(v) != VertexKind::free || mesh_.around(v).empty()) continue;
      const Vec3 n = fan_normal(v);
      if (!(norm(n) > 0) || !nearly_flat(v, n)) continue;
      const auto [x, y] = tangent_frame(n);
      const std::uint64_t bits = mixed_bits(v);
      const double turn = 2 * M_PI * static_cast<double>(bits & 0xffff) / 65536;
      const double reach = static_cast<double>((bits >> 16) & 0xffff) / 65536;
      const Vec3& p = mesh_.point(v);
      const double step =
          shake_share *
          std::min(settings_.size(p), shortest_edge(mesh_.neighbours(v), p)) * reach;
      mesh_.move(v, p + (x * std::cos(turn) + y * std::sin(turn)) * step);
    }
  }

  // Each free vertex of a triangle thinner than lift_angle moves to where the smallest
  // angle of its fan is largest, of steps round it in its tangent plane (optimisation-
  // based smoothing, Freitag and Ollivier-Gooch 1997), if that still holds once it is
  // back on the input; guarded as every move is, and at a bounded cost to the fan's
  // other triangles and its edges' lengths. Where a distance to the input is promised,
  // the fan may not bow further from the input than it did: the edges a lift lengthens
  // can carry chords past what the sizes allowed for.
  void lift_thinnest() {
    std::vector<index_t> thin;
    for (index_t t = 0; t < mesh_.nb_triangle_slots(); ++t) {
      const auto& tr = mesh_.triangle(t);
      if (tr[0] == NO_ID) continue;
      if (smallest_angle(mesh_.point(tr[0]), mesh_.point(tr[1]), mesh_.point(tr[2])) <
          lift_angle) {
        thin.insert(thin.end(), tr.begin(), tr.end());
      }
    }
    std::sort(thin.begin(), thin.end());
    thin.erase(std::unique(thin.begin(), thin.end()), thin.end());
    for (std::size_t i = 0; i < thin.size(); ++i) {
      mesh_.checkpoint_every(i);
      const index_t v = thin[i];
      if (mesh_.kind(v) != VertexKind::free) continue;
      const Vec3 n = fan_normal(v);
      if (!(norm(n) > 0) || !nearly_flat(v, n)) continue;
      const auto [x, y] = tangent_frame(n);
      const Vec3 old = mesh_.point(v);
      // Read once: every step asks them.
      const auto neighbours = mesh_.neighbours(v);
      const double shortest = shortest_edge(neighbours, old);
      const FanAngles before = fan_angles(v, old);
      double best = before.smallest;
      Vec3 target = old;
      for (const double share : lift_steps) {
        for (int k = 0; k < 8; ++k) {
          const double turn = k * M_PI / 4;
          const Vec3 p =
              old + (x * std::cos(turn) + y * std::sin(turn)) * (share * shortest);
          const FanAngles angles = fan_angles(v, p);
          if (angles.smallest > best &&
              before.sum - angles.sum <=
                  lift_cost_share * (angles.smallest - before.smallest) &&
              keeps_lengths(neighbours, old, p)) {
            best = angles.smallest;
            target = p;
          }
        }
      }
      if (target == old) continue;
      const double bow = settings_.keep_distance ? fan_bow(v) : 0;
      if (!mesh_.move(v, target)) continue;
      if (fan_angles(v, mesh_.point(v)).smallest < before.smallest ||
          (settings_.keep_distance && fan_bow(v) > bow)) {
        mesh_.move(v, old);
      }
    }
  }

  // How far v's fan bows from the input at most, sampled at its triangles' centroids.
  double fan_bow(index_t v) const {
    double bow = 0;
    for (const index_t t : mesh_.around(v)) {
      const auto& tr = mesh_.triangle(t);
      const Vec3 centroid =
          (mesh_.point(tr[0]) + mesh_.point(tr[1]) + mesh_.point(tr[2])) * (1.0 / 3);
      const auto under = settings_.surface->closest(centroid, mesh_.guess(v));
      bow = std::max(bow, distance(centroid, under.point));
    }
    return bow;
  }

  // The unit normal of v's fan, or 0 where its triangles' normals cancel out.
  Vec3 fan_normal(index_t v) const {
    Vec3 sum{0, 0, 0};
    for (const index_t t : mesh_.around(v)) {
      sum = sum + mesh_.triangle_normal(mesh_.triangle(t));
    }
    const double length = norm(sum);
    return length > 0 ? sum * (1 / length) : sum;
  }

  // The shortest edge from p to the vertices `neighbours`.
  double shortest_edge(absl::Span<const index_t> neighbours, const Vec3& p) const {
    double shortest = std::numeric_limits<double>::infinity();
    for (const index_t u : neighbours) {
      shortest = std::min(shortest, distance(p, mesh_.point(u)));
    }
    return shortest;
  }

  // Whether a vertex's edges to `neighbours`, moved from `from` to `to`, stay within
  // the long-edge bound (or no longer than they were): rounder triangles are not bought
  // with edges that pass the size.
  bool keeps_lengths(absl::Span<const index_t> neighbours, const Vec3& from,
                     const Vec3& to) const {
    for (const index_t u : neighbours) {
      const Vec3& q = mesh_.point(u);
      const double after = edge_ratio(to, q, settings_.size);
      if (after > long_ratio && after > edge_ratio(from, q, settings_.size)) return false;
    }
    return true;
  }

  // With v at p, the smallest angle of v's fan and the sum of its triangles' smallest.
  struct FanAngles {
    double smallest{M_PI};
    double sum{0};
  };
  FanAngles fan_angles(index_t v, const Vec3& p) const {
    FanAngles angles;
    for (const index_t t : mesh_.around(v)) {
      const auto& tr = mesh_.triangle(t);
      const double angle = smallest_angle(tr[0] == v ? p : mesh_.point(tr[0]),
                                          tr[1] == v ? p : mesh_.point(tr[1]),
                                          tr[2] == v ? p : mesh_.point(tr[2]));
      angles.smallest = std::min(angles.smallest, angle);
      angles.sum += angle;
    }
    return angles;
  }

  // Whether v's fan lies within a flip's plane tolerance of its normal n: on a fan bent
  // further, the circumcentres fall off the surface and the step towards them projects
  // somewhere else, across a thin tube for one.
  bool nearly_flat(index_t v, const Vec3& n) const {
    for (const index_t t : mesh_.around(v)) {
      const Vec3 m = mesh_.triangle_normal(mesh_.triangle(t));
      if (!(dot(m, n) >= flip_plane_cosine * norm(m))) return false;
    }
    return true;
  }

  const SurfaceSettings& settings_;
  WorkingMesh mesh_;
};

}  // namespace

SurfaceOutput remesh_surface(const SurfaceInput& input, const SurfaceSettings& settings) {
  SurfaceRemeshing remeshing{input, settings};
  remeshing.run();
  return remeshing.output();
}

}  // namespace vemra::isotropic_remeshing
