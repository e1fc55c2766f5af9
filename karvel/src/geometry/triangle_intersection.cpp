#include <karvel/geometry/triangle_intersection.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace karvel {
namespace {

using Triangle2 = std::array<Point2, 3>;

int side_of_plane(const Triangle3& t, const Point3& p) {
  return orient3d(t[0], t[1], t[2], p);
}

bool mixed_signs(int a, int b, int c) {
  return std::min({a, b, c}) < 0 && std::max({a, b, c}) > 0;
}

Point2 drop(const Point3& p, int axis) { return {p[(axis + 1) % 3], p[(axis + 2) % 3]}; }

Triangle2 project(const Triangle3& t, int axis) {
  return {drop(t[0], axis), drop(t[1], axis), drop(t[2], axis)};
}

int projected_turn(const Triangle3& t, int axis) {
  const Triangle2 t2 = project(t, axis);
  return orient2d(t2[0], t2[1], t2[2]);
}

// Axis to drop when projecting points of t's plane. The dominant normal component keeps
// the projection large, so orient2d's filter usually decides; the exact turn check
// guarantees the projection is never degenerate even when the estimate misleads.
int drop_axis(const Triangle3& t) {
  Point3 n;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    n[k] = std::fabs((t[1][i] - t[0][i]) * (t[2][j] - t[0][j]) -
                     (t[1][j] - t[0][j]) * (t[2][i] - t[0][i]));
  }
  int axis = static_cast<int>(std::max_element(n.begin(), n.end()) - n.begin());
  while (projected_turn(t, axis) == 0) axis = (axis + 1) % 3;
  return axis;
}

// Closed point-in-triangle test; valid for either orientation of t.
bool in_triangle(const Point2& p, const Triangle2& t) {
  return !mixed_signs(orient2d(t[0], t[1], p), orient2d(t[1], t[2], p),
                      orient2d(t[2], t[0], p));
}

// Whether segments [a, b] and [c, d] cross or touch, ignoring overlaps along one line:
// for a triangle edge [c, d], such an overlap holds a or c or d, so the caller finds it
// through the point test on a or through the edge sharing c or d.
bool segments_cross(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
  const int abc = orient2d(a, b, c), abd = orient2d(a, b, d);
  return (abc != 0 || abd != 0) && abc * abd <= 0 &&
         orient2d(c, d, a) * orient2d(c, d, b) <= 0;
}

// Closed segment [p, q] against closed triangle t, in the plane.
bool segment_meets_2d(const Point2& p, const Point2& q, const Triangle2& t) {
  if (in_triangle(p, t)) return true;
  for (int i = 0; i < 3; ++i) {
    if (segments_cross(p, q, t[i], t[(i + 1) % 3])) return true;
  }
  return false;
}

// [p, q] lies in t's plane; compared in a projection that is exact for coplanar points.
bool coplanar_segment_meets(const Point3& p, const Point3& q, const Triangle3& t) {
  const int axis = drop_axis(t);
  return segment_meets_2d(drop(p, axis), drop(q, axis), project(t, axis));
}

// Closed segment [p, q] against closed triangle t.
bool segment_meets(const Point3& p, const Point3& q, const Triangle3& t) {
  const int sp = side_of_plane(t, p), sq = side_of_plane(t, q);
  if (sp == sq) return sp == 0 && coplanar_segment_meets(p, q, t);
  // [p, q] reaches the plane at one point, inside t unless line pq passes two edges of
  // t on opposite sides.
  return !mixed_signs(orient3d(p, q, t[0], t[1]), orient3d(p, q, t[1], t[2]),
                      orient3d(p, q, t[2], t[0]));
}

bool strictly_one_side(const Triangle3& t, const Triangle3& u) {
  const int s = side_of_plane(t, u[0]);
  return s != 0 && side_of_plane(t, u[1]) == s && side_of_plane(t, u[2]) == s;
}

// Closed triangles meet iff an edge of one meets the other: a nonempty intersection is
// bounded by pieces of their edges.
bool meet_sharing_nothing(const Triangle3& t, const Triangle3& u) {
  if (strictly_one_side(t, u) || strictly_one_side(u, t)) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (segment_meets(t[i], t[j], u) || segment_meets(u[i], u[j], t)) return true;
  }
  return false;
}

// Only t[0] == u[0] is shared. A ray from that corner through any other common point
// leaves each triangle through its opposite edge, and the nearer exit is common too.
// First in the projection along u's normal's largest component, when neither triangle
// projects flat: a common point beyond the corner projects to one beyond the corner's
// projection (its offset from the corner lies in u's plane, which does not hold the
// axis), so a projection that meets nothing there settles it. Neighbours in a flat mesh
// are coplanar, where every orientation in 3-D takes the exact path; in the plane the
// filter decides.
bool meet_beyond_corner(const Triangle3& t, const Triangle3& u) {
  const int axis = drop_axis(u);
  const Triangle2 t2 = project(t, axis), u2 = project(u, axis);
  if (orient2d(t2[0], t2[1], t2[2]) != 0 && !segment_meets_2d(t2[1], t2[2], u2) &&
      !segment_meets_2d(u2[1], u2[2], t2)) {
    return false;
  }
  return segment_meets(t[1], t[2], u) || segment_meets(u[1], u[2], t);
}

// Edge t[0]t[1] == u[0]u[1] is shared. Distinct planes meet only on the edge's line,
// which each triangle cuts in exactly that edge; in one plane they overlap iff the third
// corners lie on the same side of it.
// The sides first, in a projection where t is not flat: opposite sides there cannot be
// one side in a common plane, and out of it nothing is shared beyond the edge anyway.
bool meet_beyond_edge(const Triangle3& t, const Triangle3& u) {
  const int axis = drop_axis(t);
  const Triangle2 t2 = project(t, axis);
  if (orient2d(t2[0], t2[1], t2[2]) != orient2d(t2[0], t2[1], drop(u[2], axis))) {
    return false;
  }
  return side_of_plane(t, u[2]) == 0;
}

// Moves the shared corners to the front of both triangles, paired by position, and
// returns their number. Corners of a non-degenerate triangle are distinct, so the
// pairing is one to one.
int align_shared(Triangle3& t, Triangle3& u) {
  int shared = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = shared; j < 3; ++j) {
      if (t[i] == u[j]) {
        std::swap(t[shared], t[i]);
        std::swap(u[shared], u[j]);
        ++shared;
        break;
      }
    }
  }
  return shared;
}

}  // namespace

bool is_degenerate(const Triangle3& t) {
  for (int axis = 0; axis < 3; ++axis) {
    if (projected_turn(t, axis) != 0) return false;
  }
  return true;
}

bool triangles_meet_improperly(const Triangle3& t, const Triangle3& u) {
  assert(!is_degenerate(t) && !is_degenerate(u));
  Triangle3 ta = t, ua = u;
  switch (align_shared(ta, ua)) {
    case 0:
      return meet_sharing_nothing(ta, ua);
    case 1:
      return meet_beyond_corner(ta, ua);
    case 2:
      return meet_beyond_edge(ta, ua);
    default:
      return true;  // a duplicated face
  }
}

}  // namespace karvel
