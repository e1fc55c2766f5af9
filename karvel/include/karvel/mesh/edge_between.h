#pragma once

#include <karvel/mesh/triangulated_surface.h>

namespace karvel {

// The corners at one vertex, a triangle at a time, in the order of
// SurfaceMesh::polygons_around_vertex (forward from the vertex's corner across the edge
// that starts at it, then backward where the fan is open), without building the list.
template <index_t D>
class FanWalk {
 public:
  FanWalk(const TriangulatedSurface<D>& mesh, index_t vertex)
      : mesh_{mesh}, vertex_{vertex}, start_{mesh.polygon_around_vertex(vertex)} {
    next_ = start_;
  }

  // The next corner, or one whose polygon_id is NO_ID once every corner was given.
  PolygonVertex next() {
    const PolygonVertex current = next_;
    if (current.polygon_id == NO_ID) return current;
    if (forward_) {
      const index_t after =
          mesh_.polygon_adjacent({current.polygon_id, current.vertex_id});
      if (after == start_.polygon_id) {
        next_ = {};  // closed: every corner given
      } else if (after != NO_ID) {
        next_ = corner_in(after);
      } else {
        forward_ = false;  // open: the corners before the start remain
        next_ = before(start_);
      }
    } else {
      next_ = before(current);
    }
    return current;
  }

 private:
  PolygonVertex corner_in(index_t triangle) const {
    const auto v = mesh_.triangle_vertices(triangle);
    const local_index_t i = v[0] == vertex_ ? 0 : (v[1] == vertex_ ? 1 : 2);
    return {triangle, i};
  }

  // The corner across the edge that ends at the vertex, or none at the fan's other end.
  PolygonVertex before(const PolygonVertex& corner) const {
    const index_t triangle = mesh_.polygon_adjacent(
        {corner.polygon_id, static_cast<local_index_t>((corner.vertex_id + 2) % 3)});
    if (triangle == NO_ID || triangle == start_.polygon_id) return {};
    return corner_in(triangle);
  }

  const TriangulatedSurface<D>& mesh_;
  const index_t vertex_;
  const PolygonVertex start_;
  PolygonVertex next_;
  bool forward_{true};
};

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
  FanWalk<D> around_from{mesh, from};
  FanWalk<D> around_to{mesh, to};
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
