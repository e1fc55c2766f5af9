#pragma once

#include <karvel/mesh/polygon_handles.h>

namespace karvel {

// The corners at one vertex of a surface mesh, a polygon at a time: forward from the
// vertex's corner across the edge that starts at the vertex, then, where the fan is open,
// backward from that corner. `Mesh` is a SurfaceMesh<D> or a final mesh type, whose calls
// then need no virtual dispatch.
template <typename Mesh>
class FanWalk {
 public:
  FanWalk(const Mesh& mesh, index_t vertex)
      : mesh_{mesh},
        vertex_{vertex},
        start_{mesh.polygon_around_vertex(vertex)},
        next_{start_} {}

  // The next corner, or one whose polygon_id is NO_ID once every corner was given.
  PolygonVertex next() {
    const PolygonVertex current = next_;
    if (current.polygon_id == NO_ID) return current;
    if (!forward_) {
      next_ = before(current);
      return current;
    }
    const index_t after = mesh_.polygon_adjacent({current.polygon_id, current.vertex_id});
    if (after == start_.polygon_id && current.polygon_id != start_.polygon_id) {
      next_ = {};  // closed: every corner given
    } else if (after != NO_ID && after != start_.polygon_id) {
      next_ = corner_in(after);
    } else {
      forward_ = false;  // open: the corners before the start remain
      next_ = before(start_);
    }
    return current;
  }

 private:
  PolygonVertex corner_in(index_t polygon) const {
    const local_index_t size = mesh_.nb_polygon_vertices(polygon);
    for (local_index_t v = 0; v < size; ++v) {
      if (mesh_.polygon_vertex({polygon, v}) == vertex_) return {polygon, v};
    }
    return {polygon, NO_LID};
  }

  // The corner across the edge that ends at the vertex, or none at the fan's other end.
  PolygonVertex before(const PolygonVertex& corner) const {
    const local_index_t size = mesh_.nb_polygon_vertices(corner.polygon_id);
    const index_t polygon = mesh_.polygon_adjacent(
        {corner.polygon_id,
         static_cast<local_index_t>((corner.vertex_id + size - 1) % size)});
    if (polygon == NO_ID || polygon == start_.polygon_id) return {};
    return corner_in(polygon);
  }

  const Mesh& mesh_;
  const index_t vertex_;
  const PolygonVertex start_;
  PolygonVertex next_;
  bool forward_{true};
};

}  // namespace karvel
