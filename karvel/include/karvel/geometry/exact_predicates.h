#pragma once

#include <array>

namespace karvel {

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;

// Exact sign (+1, 0, -1) of det[b - a, c - a]: +1 when a, b, c turn counterclockwise
// (x to the right, y up), 0 when they are collinear.
// Exact for finite coordinates whose nonzero magnitudes differ by less than a factor
// 2^599; beyond that spread the sign is a best effort. Inputs must be finite.
// Thread-safe: a pure function.
int orient2d(const Point2& a, const Point2& b, const Point2& c);

// Exact sign (+1, 0, -1) of det[b - a, c - a, d - a] = (d - a) . ((b - a) x (c - a)):
// +1 when a, b, c appear counterclockwise seen from d (d lies on the side the right-hand
// normal of a, b, c points to), 0 when the four points are coplanar.
// Same exactness range and input requirements as orient2d. Thread-safe: a pure function.
int orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d);

}  // namespace karvel
