/*
 * Defines out-of-line SurfaceMesh members for 2-D and 3-D meshes. One gathers the polygon corners
 * around a vertex by stepping a FanWalk until it yields NO_ID. The other maps a polygon edge to
 * its two end vertices.
 */
#include <karvel/mesh/surface_mesh.h>

#include <karvel/mesh/fan_walk.h>

namespace karvel {

template <index_t D>
PolygonsAroundVertex SurfaceMesh<D>::polygons_around_vertex(index_t vertex) const {
  PolygonsAroundVertex result;
  FanWalk<SurfaceMesh<D>> walk{*this, vertex};
  for (auto corner = walk.next(); corner.polygon_id != NO_ID; corner = walk.next())
    result.push_back(corner);
  return result;
}

template <index_t D>
std::array<index_t, 2> SurfaceMesh<D>::polygon_edge_vertices(
    const PolygonEdge& edge) const {
  const auto size = nb_polygon_vertices(edge.polygon_id);
  // Edge k runs from vertex k to vertex k + 1, wrapping around, so edge 2 of a triangle ends at
  // vertex 0.
  return {polygon_vertex({edge.polygon_id, edge.edge_id}),
          polygon_vertex(
              {edge.polygon_id, static_cast<local_index_t>((edge.edge_id + 1) % size)})};
}

template class SurfaceMesh<2>;
template class SurfaceMesh<3>;

}  // namespace karvel
