#pragma once

// One surface, remeshed on its own: rounds of split (longest edges first, line edges
// bisected as their line was), collapse (the input line vertices that the line drops go
// first, along the line), flip and tangential smoothing (vertices projected back onto
// the input surface) bring the edges to the size. Line vertices never move; crease
// vertices slide along their crease by splits and collapses only.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "closest_point.h"
#include "run_guard.h"
#include "thresholds.h"
#include "vec3.h"

namespace vemra::isotropic_remeshing {

// What an output vertex stands for in the model: a new vertex of its own, a new vertex
// of a line (line, point), or an input line vertex that the surface could not drop
// (line, chain index): the line must keep it.
struct Tie {
  enum Kind : std::uint8_t { own, line_point, kept_line_vertex };
  Kind kind{own};
  index_t line{0};
  index_t index{0};
};

struct SurfaceInput {
  std::vector<Vec3> points;
  std::vector<std::array<index_t, 3>> triangles;
  std::vector<std::array<index_t, 3>> beside;  // across each edge, or NO_ID
  // An edge of the surface on a line, from `from` to `to` in the line's direction, and
  // the line's new vertices inside it, by increasing t.
  struct LineEdge {
    index_t from, to, line;
    std::vector<std::pair<double, Tie>> points;
  };
  std::vector<LineEdge> line_edges;
  // Surface vertices on lines: those the line keeps (a line point), and those it drops
  // (kept_line_vertex: what to keep if the surface cannot drop it).
  std::vector<std::pair<index_t, Tie>> line_vertices;
  // Vertices that stay where they are: where the surface touches itself, whose fans a
  // collapse or a move would part.
  std::vector<index_t> fixed_vertices;
};

// What names a vertex across the pieces of one surface: an input vertex by its number, a
// new point of a parting line by (line, point). Other vertices are one piece's alone.
constexpr std::uint64_t not_shared = ~std::uint64_t{0};
inline std::uint64_t parting_point_key(index_t line, index_t point) {
  return (std::uint64_t{line} + 1) << 32 | point;
}
inline bool is_parting_point_key(std::uint64_t key) {
  return key != not_shared && key >> 32 != 0;
}
inline bool is_point_of_parting_line(std::uint64_t key, index_t line) {
  return key != not_shared && key >> 32 == std::uint64_t{line} + 1;
}
// The key of a vertex that was no input vertex: its parting-line point, if it is one.
inline std::uint64_t parting_key(const Tie& tie, index_t first_parting_line) {
  return tie.kind == Tie::line_point && tie.line >= first_parting_line
             ? parting_point_key(tie.line, tie.index)
             : not_shared;
}
using KeyEdge = std::pair<std::uint64_t, std::uint64_t>;  // the lower key first
inline KeyEdge key_edge(std::uint64_t a, std::uint64_t b) {
  return {std::min(a, b), std::max(a, b)};
}

struct SurfaceOutput {
  std::vector<Vec3> points;
  std::vector<Tie> ties;
  std::vector<index_t> input_vertices;  // the input vertex each point was, or NO_ID
  std::vector<std::array<index_t, 3>> triangles;
};

struct SurfaceSettings {
  int iterations{5};
  double feature_angle{radians(40)};
  const ClosestPoint* surface{nullptr};  // none for a section: points stay in the plane
  // The whole surface where this is one of its pieces: what lies beneath a triangle may
  // be another piece's input, as across a thin tube.
  const ClosestPoint* whole_surface{nullptr};
  std::function<double(const Vec3&)> size;
  // Lines from this one on are creases that part the surface into pieces remeshed on
  // their own, each blind to the others.
  index_t first_parting_line{karvel::NO_ID};
  // Edges the pieces beside this one made between vertices they share with it (in its
  // own input vertex numbers): made here too, the joined surface would hold them in four
  // triangles. Collapses and flips do not make them.
  const absl::flat_hash_set<KeyEdge>* edges_to_avoid{nullptr};
  // The new vertex of `line` at a midpoint that bisecting it made, or NO_ID.
  std::function<index_t(index_t line, const Vec3& midpoint)> line_midpoint;
  // Told the triangles held between the steps of every pass; may stop the run there.
  RunGuard* guard{nullptr};
  // The sizes keep the output within a distance of the input (a tolerance): no move
  // that is not needed for the sizes may bow a fan further from it. Surfaces only.
  bool keep_distance{false};
};

// Throws what `size` throws, and RunGuard::Stopped when the run is to stop.
SurfaceOutput remesh_surface(const SurfaceInput& input, const SurfaceSettings& settings);

}  // namespace vemra::isotropic_remeshing
