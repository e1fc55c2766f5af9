#pragma once

#include <karvel/mesh/fan_walk.h>
#include <karvel/mesh/triangulated_surface.h>

namespace karvel {

// The triangle edge that runs from `from` to `to`, or else the one that runs from `to` to
// `from`; polygon_id NO_ID when the two are not joined. Walks both vertices' fans in
// turn: the cost is that of the smaller, so a vertex of a hundred thousand triangles
// costs nothing to an edge whose other end has six.
template <index_t D>
PolygonEdge edge_between(const TriangulatedSurface<D>& mesh, index_t from, index_t to) {
  const auto oriented = [&mesh, from, to](index_t triangle) -> PolygonEdge {
    const local_index_t forward = mesh.edge_from_vertices(triangle, from, to);
    if (forward != NO_LID) return {triangle, forward};
    const local_index_t backward = mesh.edge_from_vertices(triangle, to, from);
    const index_t across = mesh.polygon_adjacent({triangle, backward});
    if (across != NO_ID) {
      const local_index_t across_forward = mesh.edge_from_vertices(across, from, to);
      if (across_forward != NO_LID) return {across, across_forward};
    }
    return {triangle, backward};
  };
  const auto holds = [&mesh](const PolygonVertex& corner, index_t other) {
    const auto v = mesh.triangle_vertices(corner.polygon_id);
    return v[(corner.vertex_id + 1) % 3] == other ||
           v[(corner.vertex_id + 2) % 3] == other;
  };
  FanWalk<TriangulatedSurface<D>> around_from{mesh, from};
  FanWalk<TriangulatedSurface<D>> around_to{mesh, to};
  for (;;) {
    const PolygonVertex at_from = around_from.next();
    if (at_from.polygon_id != NO_ID && holds(at_from, to))
      return oriented(at_from.polygon_id);
    const PolygonVertex at_to = around_to.next();
    if (at_to.polygon_id != NO_ID && holds(at_to, from))
      return oriented(at_to.polygon_id);
    if (at_from.polygon_id == NO_ID && at_to.polygon_id == NO_ID) return {};
  }
}

}  // namespace karvel
