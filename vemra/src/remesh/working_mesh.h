#pragma once

// The mesh a surface is remeshed in, with the operations of the method and the rules that
// keep each one valid: a split takes its edge's kind (a line's midpoint is the line's own
// vertex); a collapse keeps the link condition, the lines and creases, and turns no
// triangle that faced the input, nor makes one thinner than the thinnest there was; a
// flip keeps the two triangles' plane and makes no edge twice; a move stays on the input
// and folds nothing. What to split, collapse, flip or move, and when, is the passes'
// (surface_remesher.cpp).

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <karvel/basic/trivial_vector.h>

#include "surface_remesher.h"
#include "vec3.h"

namespace vemra::isotropic_remeshing {

enum class VertexKind : std::uint8_t {
  free,       // moves on the surface, may be collapsed anywhere
  crease,     // on a crease: collapsed only along it, never smoothed
  removable,  // an input line vertex the line drops: collapsed along the line
  fixed,      // stays: line vertices, corners, crease ends
  dead
};
enum class EdgeKind : std::uint8_t { line, crease };
struct EdgeInfo {
  EdgeKind kind;
  index_t line;
};

// A vertex taken to stand elsewhere, on another input triangle, for a check.
struct Moved {
  index_t vertex{karvel::NO_ID};
  index_t guess{karvel::NO_ID};
  Vec3 point{};
};

// Edge (a, b) of triangles (a, b, c) and (b, a, d), flipped to (d, c, a) and (c, d, b).
struct Flip {
  index_t t1, t2, a, b, c, d;
};

class WorkingMesh {
 public:
  // The input's triangles with its line vertices and edges, its creases (edges whose
  // triangles meet at more than the feature angle) and its fixed vertices.
  WorkingMesh(const SurfaceInput& input, const SurfaceSettings& settings);
  // Splits the input's line edges at the line's new points; false: there were none.
  bool insert_line_points(const SurfaceInput& input);
  SurfaceOutput output() const;

  // Vertices and triangle slots are numbered as made; a removed triangle's slot stays,
  // holding NO_ID, and a collapsed vertex is dead.
  index_t nb_vertices() const { return static_cast<index_t>(points_.size()); }
  index_t nb_triangle_slots() const { return static_cast<index_t>(triangles_.size()); }
  const Vec3& point(index_t v) const { return points_[v]; }
  VertexKind kind(index_t v) const { return kind_[v]; }
  index_t guess(index_t v) const { return guess_[v]; }  // its input triangle, or NO_ID
  bool on_border(index_t v) const { return border_[v]; }
  const std::array<index_t, 3>& triangle(index_t t) const { return triangles_[t]; }
  const absl::InlinedVector<index_t, 8>& around(index_t v) const { return around_[v]; }

  absl::InlinedVector<index_t, 2> edge_triangles(index_t a, index_t b) const;
  absl::InlinedVector<index_t, 12> neighbours(index_t v) const;  // increasing
  // An edge of one triangle: only border vertices can have one.
  bool on_border_edge(index_t a, index_t b) const;
  // A vertex's number of neighbours: one more than its triangles on the border, where
  // its fan does not close.
  std::size_t valence(index_t v) const;
  // The line or crease that edge (a, b) lies on, or none.
  const EdgeInfo* edge_info(index_t a, index_t b) const;
  bool is_line_edge(index_t a, index_t b) const;
  // A line edge is bisected where its line was: the line has its midpoint.
  bool line_splits(index_t a, index_t b) const;
  Vec3 triangle_normal(const std::array<index_t, 3>& t) const;
  double edge_ratio(index_t a, index_t b) const;

  // Splits edge (a, b) at p; returns the new vertex, which takes the edge's kind. On a
  // line, it is `line_point`, or the line's midpoint there.
  index_t split(index_t a, index_t b, const Vec3& p, const Tie* line_point = nullptr);
  // Whether v can be merged into u (`forced`: whatever the edges and angles come to, as
  // long as nothing folds), u then standing where it is or at p, on input triangle
  // `guess`.
  bool can_collapse(index_t v, index_t u, bool forced);
  bool can_collapse(index_t v, index_t u, bool forced, const Vec3& p, index_t guess);
  // Moves v onto u (or u to p first) and removes the triangles they shared.
  void collapse(index_t v, index_t u);
  void collapse(index_t v, index_t u, const Vec3& p, index_t guess);
  // The flip of inner edge (a, b), on no line or crease, from its two triangles.
  bool flippable(index_t a, index_t b, Flip& flip) const;
  // Whether a flip keeps the surface: no edge made twice, no fold, the two triangles
  // nearly in one plane.
  bool keeps_shape(const Flip& f) const;
  void flip(const Flip& f);
  // The smaller smallest angle of a flip's two triangles, before and after it.
  double smallest_before(const Flip& f) const;
  double smallest_after(const Flip& f) const;
  // Projects a new vertex onto the surface, unless a triangle around it would turn there
  // (against where it stood or against the input): in a fan of needles, a hair's move
  // across a needle turns it over. It then stays where the split put it.
  void project_unless_turning(index_t v);
  // Moves free vertex v to `target` projected onto the surface, unless a triangle around
  // it would fold (turn against where it stood or against the input) or come out thinner
  // than the thinnest there was: then it stays. False: it stayed.
  bool move(index_t v, const Vec3& target);

  // Tells the run how many triangles this surface holds now; stops here if it is asked
  // to (RunGuard::Stopped). The same every 2^16 steps of a long loop.
  void checkpoint();
  void checkpoint_every(std::size_t step);

 private:
  void find_creases(const SurfaceInput& input);
  void add_triangle(const std::array<index_t, 3>& t);
  void forget(index_t vertex, index_t triangle);
  bool joined(index_t a, index_t b) const;
  std::uint64_t shared_key(index_t v) const;
  // Whether a new edge (a, b) is one that a piece beside this one made.
  bool to_avoid(index_t a, index_t b) const;
  bool faces_input(const std::array<index_t, 3>& t, const Vec3& n,
                   const Moved& moved = {}) const;
  void project(index_t v);
  static bool holds(const std::array<index_t, 3>& t, index_t v) {
    return t[0] == v || t[1] == v || t[2] == v;
  }

  const SurfaceSettings& settings_;
  index_t input_vertices_;  // vertices below are the input's, in its numbers
  // Grown a split at a time: mapped arrays grow without copies and on large pages.
  karvel::TrivialVector<Vec3> points_;
  karvel::TrivialVector<VertexKind> kind_;
  karvel::TrivialVector<Tie> ties_;
  karvel::TrivialVector<index_t> guess_;
  karvel::TrivialVector<bool> border_;
  std::vector<absl::InlinedVector<index_t, 8>> around_;
  karvel::TrivialVector<std::array<index_t, 3>> triangles_;
  std::size_t live_{0};      // triangles not removed
  std::size_t reported_{0};  // what the run was last told of them
  absl::flat_hash_map<std::uint64_t, EdgeInfo> edge_info_;
};

// The queries the passes ask in their inner loops, inline.

inline absl::InlinedVector<index_t, 2> WorkingMesh::edge_triangles(index_t a,
                                                                   index_t b) const {
  absl::InlinedVector<index_t, 2> found;
  for (const index_t t : around_[a]) {
    if (holds(triangles_[t], b)) found.push_back(t);
  }
  return found;
}

inline bool WorkingMesh::on_border_edge(index_t a, index_t b) const {
  return border_[a] && border_[b] && edge_triangles(a, b).size() == 1;
}

inline bool WorkingMesh::joined(index_t a, index_t b) const {
  for (const index_t t : around_[a]) {
    if (holds(triangles_[t], b)) return true;
  }
  return false;
}

inline std::size_t WorkingMesh::valence(index_t v) const {
  return around_[v].size() + (border_[v] ? 1 : 0);
}

inline const EdgeInfo* WorkingMesh::edge_info(index_t a, index_t b) const {
  if (kind_[a] == VertexKind::free || kind_[b] == VertexKind::free) return nullptr;
  const auto found = edge_info_.find(edge_key(a, b));
  return found == edge_info_.end() ? nullptr : &found->second;
}

inline bool WorkingMesh::is_line_edge(index_t a, index_t b) const {
  const EdgeInfo* info = edge_info(a, b);
  return info && info->kind == EdgeKind::line;
}

inline Vec3 WorkingMesh::triangle_normal(const std::array<index_t, 3>& t) const {
  return normal(points_[t[0]], points_[t[1]], points_[t[2]]);
}

}  // namespace vemra::isotropic_remeshing
