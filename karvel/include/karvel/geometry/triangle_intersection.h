#pragma once

#include <array>

#include <karvel/geometry/exact_predicates.h>

namespace karvel {

using Triangle3 = std::array<Point3, 3>;

// True when the three corners of t are collinear (coincident corners included), decided
// exactly. Same coordinate range as orient3d. Thread-safe: a pure function.
bool is_degenerate(const Triangle3& t);

// True when closed triangles t and u meet outside the convex hull of their shared corners
// (corners equal coordinate by coordinate): they cross, overlap, or touch away from the
// shared corners and edge. Two copies of one triangle count as meeting improperly. Exact,
// independent of vertex and argument order. Precondition (asserted): neither triangle is
// degenerate; coordinates as for orient3d. Thread-safe: a pure function.
bool triangles_meet_improperly(const Triangle3& t, const Triangle3& u);

}  // namespace karvel
