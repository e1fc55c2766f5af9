#pragma once

// The regions of space that the patches of a triangle soup enclose: around every edge
// where patches meet (or a patch has a border), the triangles sorted by angle pair the
// sides that face each other across the space between them; the sides so joined form
// shells. A shell that encloses space (positive volume) bounds a block; one that faces
// outwards is the outside of a set of patches: a hole of the smallest block around it, or
// the unbounded outside, which is no block.

#include <array>
#include <vector>

#include <absl/types/span.h>

#include <karvel/geometry/point.h>

namespace karvel {

struct PatchBlock {
  std::vector<index_t> boundary;  // patches (0-based ranks) with one side in the block
  std::vector<index_t> internal;  // patches with both sides in it (fins inside)
};

// `patch_of[t]`: the rank of triangle t's patch; every patch consistently oriented.
// `junctions`: the edges where patches meet or a patch ends (every other edge lies
// inside a patch, between two of its triangles).
std::vector<PatchBlock> find_patch_blocks(
    absl::Span<const Point<3>> points, absl::Span<const std::array<index_t, 3>> triangles,
    absl::Span<const index_t> patch_of, index_t nb_patches,
    absl::Span<const std::array<index_t, 2>> junctions);

}  // namespace karvel
