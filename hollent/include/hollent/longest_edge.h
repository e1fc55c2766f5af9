#pragma once

#include <optional>

#include <karvel/geometry/mensuration.h>
#include <karvel/mesh/triangulated_surface.h>

namespace hollent {

using karvel::index_t;
using karvel::local_index_t;
using karvel::PolygonEdge;

// A triangle's longest edge, the lowest local index on a tie, as split candidates choose
// it; NO_LID when no edge has a positive length. Lengths compared squared: no square
// root on the path of every split.
template <index_t D>
local_index_t longest_edge(const karvel::TriangulatedSurface<D>& mesh, index_t triangle) {
  const auto vertices = mesh.triangle_vertices(triangle);
  local_index_t longest = karvel::NO_LID;
  double longest_squared = 0.0;
  for (local_index_t i = 0; i < 3; ++i) {
    const double squared = karvel::point_point_squared_distance<D>(
        mesh.point(vertices[i]), mesh.point(vertices[i == 2 ? 0 : i + 1]));
    if (squared > longest_squared) {
      longest = i;
      longest_squared = squared;
    }
  }
  return longest;
}

// What longest-edge propagation splits before `edge`: of the edge's triangle and then its
// neighbour across it, the first with an edge strictly longer than `edge`, and that
// triangle's longest edge. None when `edge` is the longest of both: it may be split.
// Only strictly longer edges lead on, so following these ends.
template <index_t D>
std::optional<PolygonEdge> longer_edge_beside(const karvel::TriangulatedSurface<D>& mesh,
                                              const PolygonEdge& edge) {
  const auto ends = mesh.triangle_edge_vertices(edge);
  const auto& a = mesh.point(ends[0]);
  const auto& b = mesh.point(ends[1]);
  const double squared_length = karvel::point_point_squared_distance<D>(a, b);
  for (const index_t triangle : {edge.polygon_id, mesh.polygon_adjacent(edge)}) {
    if (triangle == karvel::NO_ID) continue;
    // The edge is the longest unless one of the two others, at the third vertex, is
    // longer: two distances, the full tie rule only on the rare way out.
    const auto vertices = mesh.triangle_vertices(triangle);
    const index_t third =
        vertices[0] != ends[0] && vertices[0] != ends[1]
            ? vertices[0]
            : (vertices[1] != ends[0] && vertices[1] != ends[1] ? vertices[1]
                                                                : vertices[2]);
    const auto& c = mesh.point(third);
    if (karvel::point_point_squared_distance<D>(a, c) > squared_length ||
        karvel::point_point_squared_distance<D>(b, c) > squared_length) {
      return PolygonEdge{triangle, longest_edge(mesh, triangle)};
    }
  }
  return std::nullopt;
}

}  // namespace hollent
