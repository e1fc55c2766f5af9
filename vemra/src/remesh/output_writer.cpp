/*
 * Writes the remeshing result into the output model in three passes. Corners come first, with a
 * fresh unique vertex for each mesh vertex, mapped from their input unique vertex. Each model line
 * then writes its resampled points as a path, closed when the line is a loop. Its chain vertices
 * reuse a corner's unique vertex. Last, each surface writes its points: it takes a line point's
 * exact coordinates and unique vertex where tied to one, and shares one unique vertex among its
 * vertices where it touches itself. The order matters, since each pass reads unique vertices that
 * an earlier one created.
 */
#include "output_writer.h"

#include <algorithm>

#include <karvel/mesh/triangulated_surface_builder.h>
#include <vemra/remeshing/model_kind.h>

#include "parallel_blocks.h"

namespace vemra::isotropic_remeshing {

using karvel::ComponentType;
using karvel::NO_ID;

template <typename Model>
void write_remeshed(
    const Model& input, Model& output, const karvel::ModelCopyMapping& mapping,
    const LineSet<Model>& lines, const PieceSet<Model>& pieces,
    const std::function<const SurfaceOutput&(index_t)>& surface_result,
    const std::vector<std::vector<index_t>>* origins_by_piece,
    absl::flat_hash_map<karvel::uuid, std::vector<index_t>>& origins_out) {
  constexpr index_t D = ModelKind<Model>::dimension;
  using Builder = typename ModelKind<Model>::Builder;
  Builder builder{output};
  // Corners: their copies keep their point; one unique vertex each.
  absl::flat_hash_map<index_t, index_t> corner_unique;  // input unique -> output unique
  for (const auto& corner : input.corners()) {
    const karvel::uuid out = mapping.at(ComponentType::corner).in2out(corner.id());
    const index_t in_slot = input.component_slot(corner.id());
    const index_t out_slot = builder.component_slot({ComponentType::corner, out});
    for (index_t v = 0; v < corner.mesh().nb_vertices(); ++v) {
      const index_t u = builder.create_unique_vertex();
      builder.set_unique_vertex(out_slot, v, u);
      // Only input vertices that have a unique vertex are recorded, so NO_ID is never a key and a
      // line vertex without one misses below.
      if (in_slot != NO_ID && input.unique_vertex(in_slot, v) != NO_ID) {
        corner_unique[input.unique_vertex(in_slot, v)] = u;
      }
    }
  }
  // Lines: the new points, and their unique vertices.
  std::vector<std::vector<index_t>> point_unique(lines.nb_model_lines());
  for (index_t l = 0; l < lines.nb_model_lines(); ++l) {
    const auto& data = lines[l];
    const auto& positions = data.points.positions;
    const karvel::uuid out =
        mapping.at(ComponentType::line).in2out(lines.model_line(l).id());
    auto mesh = builder.line_mesh_builder(out);
    const index_t out_slot = builder.component_slot({ComponentType::line, out});
    point_unique[l].assign(positions.size(), NO_ID);
    // Only kept chain vertices have a point; those at a corner take the corner's unique vertex
    // instead of a new one.
    for (index_t k = 0; k < data.chain.size(); ++k) {
      const index_t p = data.points.of_chain_vertex[k];
      if (p == NO_ID) continue;
      const auto found = corner_unique.find(data.unique[k]);
      if (found != corner_unique.end()) point_unique[l][p] = found->second;
    }
    // Positions are in chain order, so point p becomes vertex p of the line mesh and of its slot.
    for (index_t p = 0; p < positions.size(); ++p) {
      mesh.create_point(to_point<D>(positions[p]));
      if (point_unique[l][p] == NO_ID)
        point_unique[l][p] = builder.create_unique_vertex();
      builder.set_unique_vertex(out_slot, p, point_unique[l][p]);
    }
    const index_t n = static_cast<index_t>(positions.size());
    for (index_t p = 0; p + 1 < n; ++p) mesh.create_edge(p, p + 1);
    // A loop's first point is not repeated at its end, so its last point joins back to point 0; a
    // line of one point gets no edge.
    if (data.closed && n > 1) mesh.create_edge(n - 1, 0);
  }
  // Surfaces.
  std::vector<karvel::TriangulatedSurfaceBuilder<D>> meshes;
  absl::flat_hash_map<index_t, index_t> pinch_unique;  // input unique -> output unique
  for (index_t s = 0; s < pieces.nb_surfaces(); ++s) {
    const auto& result = surface_result(s);
    const karvel::uuid out =
        mapping.at(ComponentType::surface).in2out(pieces.surface(s).id());
    auto mesh = builder.triangulated_surface_builder(out);
    const index_t out_slot = builder.component_slot({ComponentType::surface, out});
    // Where the surface touches itself, its vertices there share their unique vertex.
    const auto& pinched = pieces.pinched(s);
    // Returns the input surface's unique vertex when v came from a vertex where the surface
    // touches itself, else NO_ID; binary_search requires pinched to be sorted.
    const auto pinch_of = [&](index_t v) {
      index_t was = result.input_vertices[v];
      if (pinched.empty() || was == NO_ID) return NO_ID;
      // A piece's result counts in the piece's vertices, a joined one in the surface's.
      if (pieces.of_surface(s).size() == 1) {
        was = pieces[pieces.of_surface(s)[0]].mesh.vertices[was];
      }
      return std::binary_search(pinched.begin(), pinched.end(), was)
                 ? pieces.unique_of(s, was)
                 : NO_ID;
    };
    // Counts the vertices that need a unique vertex of their own, so one call can reserve them
    // all. For example, 5 points with 2 line points and 1 pinched vertex give own = 2.
    index_t own = 0;
    for (index_t v = 0; v < result.points.size(); ++v) {
      own += result.ties[v].kind != Tie::line_point && pinch_of(v) == NO_ID ? 1 : 0;
    }
    // next_own++ hands these out in turn, starting from the id that create_unique_vertices()
    // returns.
    index_t next_own = own > 0 ? builder.create_unique_vertices(own) : NO_ID;
    mesh.reserve(static_cast<index_t>(result.points.size()),
                 static_cast<index_t>(result.triangles.size()));
    for (index_t v = 0; v < result.points.size(); ++v) {
      const auto& tie = result.ties[v];
      if (tie.kind == Tie::line_point) {
        // The line's own coordinates: one point per unique vertex, bit for bit.
        mesh.create_point(to_point<D>(lines[tie.line].points.positions[tie.index]));
        // point_unique was filled by the line pass, so a surface and its bounding line share both
        // the point and the unique vertex.
        builder.set_unique_vertex(out_slot, v, point_unique[tie.line][tie.index]);
        continue;
      }
      mesh.create_point(to_point<D>(result.points[v]));
      const index_t pinch = pinch_of(v);
      if (pinch == NO_ID) {
        builder.set_unique_vertex(out_slot, v, next_own++);
        continue;
      }
      // The first vertex seen at a pinch creates its unique vertex. Later ones at the same input
      // unique vertex reuse it, in this surface or another, since the map outlives the loop.
      auto [place, added] = pinch_unique.try_emplace(pinch, NO_ID);
      if (added) place->second = builder.create_unique_vertex();
      builder.set_unique_vertex(out_slot, v, place->second);
    }
    for (const auto& triangle : result.triangles) mesh.create_triangle(triangle);
    meshes.push_back(mesh);
    // Origins are only gathered when a table is given; the surface's list is its pieces' lists
    // joined in of_surface() order.
    if (origins_by_piece) {
      auto& origins = origins_out[out];
      for (const index_t p : pieces.of_surface(s)) {
        origins.insert(origins.end(), (*origins_by_piece)[p].begin(),
                       (*origins_by_piece)[p].end());
      }
    }
  }
  // Each mesh is linked on its own: side by side, a failure the first in surface order.
  for_each_item(
      meshes.size(), [&](std::size_t s) { meshes[s].compute_triangle_adjacencies(); }, 1);
}

template void write_remeshed(const karvel::BRep&, karvel::BRep&,
                             const karvel::ModelCopyMapping&,
                             const LineSet<karvel::BRep>&, const PieceSet<karvel::BRep>&,
                             const std::function<const SurfaceOutput&(index_t)>&,
                             const std::vector<std::vector<index_t>>*,
                             absl::flat_hash_map<karvel::uuid, std::vector<index_t>>&);
template void write_remeshed(const karvel::Section&, karvel::Section&,
                             const karvel::ModelCopyMapping&,
                             const LineSet<karvel::Section>&,
                             const PieceSet<karvel::Section>&,
                             const std::function<const SurfaceOutput&(index_t)>&,
                             const std::vector<std::vector<index_t>>*,
                             absl::flat_hash_map<karvel::uuid, std::vector<index_t>>&);

}  // namespace vemra::isotropic_remeshing
