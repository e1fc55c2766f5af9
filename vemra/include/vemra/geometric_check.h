#pragma once

// What a remeshed model promises of its geometry, checked apart from how it was made:
// no triangle is flat, none is turned against the input surface beneath it, and no two
// triangles of the model meet other than at the corners and the edge they share. Exact
// orientation predicates decide every sign; a bounding-box tree keeps it O(n log n).

#include <cstddef>
#include <string>
#include <vector>

#include <karvel/model/brep.h>
#include <karvel/model/section.h>

namespace vemra {

struct GeometryReport {
  std::size_t degenerate{0};      // triangles whose three corners are on one line
  std::size_t turned{0};          // triangles facing against the input beneath them
  std::size_t crossing_pairs{0};  // pairs that cross, overlap or touch improperly
  // The first few of each, naming the surface and the triangles.
  std::vector<std::string> problems;
  bool ok() const { return degenerate + turned + crossing_pairs == 0; }
};

// Checks `model`, whose surfaces are those of `input` remeshed, in the same order (as
// remesh() makes them). A triangle is turned when it faces against the input triangles
// nearest to its centroid and to each of its corners, in that surface (a chord across a
// rounded edge thinner than itself faces against one side of it, not against all). In
// parallel; the model and the input are only read.
// Throws karvel::KarvelException when the two do not have as many surfaces, or a surface
// is not triangulated.
GeometryReport check_geometry(const karvel::BRep& model, const karvel::BRep& input);
GeometryReport check_geometry(const karvel::Section& model, const karvel::Section& input);

}  // namespace vemra
