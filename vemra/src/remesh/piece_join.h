#pragma once

// The remeshed pieces of one surface joined back into one mesh at the vertices they
// share: an input vertex of the surface by its number, a new point of a line that parts
// them by (line, point).

#include <functional>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "surface_remesher.h"

namespace vemra::isotropic_remeshing {

struct RemeshedPiece {
  const SurfaceOutput& output;
  const std::vector<index_t>& vertices;  // the surface's vertex of each input vertex
  // The edges it was asked to avoid, in its own numbers, if any.
  const absl::flat_hash_set<KeyEdge>* avoided{nullptr};
};

// Lines from `first_parting_line` on part pieces: their points become the surface's own
// vertices, at the line's coordinates, as the model lines' points are. Nothing when two
// pieces made the same edge between vertices they share (each sees only its side, so
// both can close the same ear along a parting line): the joined mesh would not be a
// surface.
std::optional<SurfaceOutput> join_pieces(
    const std::vector<RemeshedPiece>& pieces, index_t first_parting_line,
    const std::function<const Vec3&(index_t line, index_t point)>& line_position);

// Where pieces made the same edge: for each piece to remesh again, the edges between
// shared vertices that the others made (in its own input vertex numbers), empty for the
// others. Of the pieces that made one edge, the first keeps it, or one that made it
// although it was to avoid it (it cannot: a line's point split into its edge made it).
std::vector<absl::flat_hash_set<KeyEdge>> edges_to_avoid(
    const std::vector<RemeshedPiece>& pieces, index_t first_parting_line);

}  // namespace vemra::isotropic_remeshing
