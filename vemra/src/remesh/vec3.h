#pragma once

// Small vector arithmetic for the remesher, which works in 3-D coordinates for both
// models (a section's points have z = 0).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <karvel/geometry/point.h>

namespace vemra::isotropic_remeshing {

using karvel::index_t;
using Vec3 = std::array<double, 3>;

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 operator*(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
          a[0] * b[1] - a[1] * b[0]};
}
// One key for edge (a, b) and edge (b, a).
inline std::uint64_t edge_key(index_t a, index_t b) {
  return a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
}

inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline double distance(const Vec3& a, const Vec3& b) { return norm(a - b); }
inline Vec3 midpoint(const Vec3& a, const Vec3& b) {
  return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}
// Twice the area, along the normal of the triangle's orientation.
inline Vec3 normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  return cross(b - a, c - a);
}
// Whether two triangles with these normals (of any length) meet at a crease: their
// normals part by more than the angle whose cosine is `cos_feature`. A degenerate
// triangle makes none.
inline bool meet_at_crease(const Vec3& n0, const Vec3& n1, double cos_feature) {
  const double lengths = norm(n0) * norm(n1);
  return lengths > 0 && dot(n0, n1) < cos_feature * lengths;
}
// The triangle's smallest angle, in radians (0 for a degenerate one): the one opposite
// its shortest edge.
inline double smallest_angle(const Vec3& a, const Vec3& b, const Vec3& c) {
  const std::array<Vec3, 3> p{a, b, c};
  int corner = 0;
  double shortest = -1;
  for (int i = 0; i < 3; ++i) {
    const Vec3 opposite = p[(i + 2) % 3] - p[(i + 1) % 3];
    const double length = dot(opposite, opposite);
    if (shortest < 0 || length < shortest) {
      shortest = length;
      corner = i;
    }
  }
  const Vec3 u = p[(corner + 1) % 3] - p[corner];
  const Vec3 v = p[(corner + 2) % 3] - p[corner];
  if (dot(u, u) == 0 || dot(v, v) == 0) return 0;
  return std::atan2(norm(cross(u, v)), dot(u, v));
}

// Whether the triangle's smallest angle is below the one whose sine is `sine` (at most 60
// degrees): sin of the smallest angle is twice the area over its two longest edges. No
// square root and no arc tangent: a smoothing pass asks it of every triangle it moves.
inline bool thinner_than(const Vec3& a, const Vec3& b, const Vec3& c, double sine) {
  const double ab = dot(b - a, b - a), bc = dot(c - b, c - b), ca = dot(a - c, a - c);
  const double shortest = std::min({ab, bc, ca});
  const Vec3 n = cross(b - a, c - a);
  // The two longest edges' squared lengths multiply to their product over the shortest.
  return dot(n, n) * shortest < sine * sine * ab * bc * ca;
}

template <index_t D>
Vec3 to_vec3(const karvel::Point<D>& point) {
  Vec3 v{0, 0, 0};
  for (index_t axis = 0; axis < D; ++axis) v[axis] = point.value(axis);
  return v;
}
template <index_t D>
karvel::Point<D> to_point(const Vec3& v) {
  std::array<double, D> values{};
  for (index_t axis = 0; axis < D; ++axis) values[axis] = v[axis];
  return karvel::Point<D>{values};
}

// A grid over triangle (a, b, c) of steps about `spacing` long: its longest edge cut in
// that many cells, at least 1 and at most 64 (a triangle thousands of times the spacing
// still gives a couple of thousand points).
inline int grid_cells(const Vec3& a, const Vec3& b, const Vec3& c, double spacing) {
  const double longest = std::max({norm(b - a), norm(c - b), norm(a - c)});
  return spacing > 0 ? int(std::clamp(std::ceil(longest / spacing), 1.0, 64.0)) : 1;
}
// Calls visit(p, u, w) at the points p = a + (b - a) u + (c - a) w of a grid of `cells`
// steps a side over the triangle, other than its corners.
template <typename Visit>
void for_each_grid_point(const Vec3& a, const Vec3& b, const Vec3& c, int cells,
                         Visit visit) {
  for (int i = 0; i <= cells; ++i) {
    for (int j = 0; i + j <= cells; ++j) {
      if ((i == 0 && j == 0) || i == cells || j == cells) continue;
      const double u = double(i) / cells, w = double(j) / cells;
      visit(a + (b - a) * u + (c - a) * w, u, w);
    }
  }
}

}  // namespace vemra::isotropic_remeshing
