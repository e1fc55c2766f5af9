/*
 * Validates a triangle soup before use, and turns the geometry library's topology errors into
 * messages that cite file places. check_soup first refuses any coordinate of magnitude 1e75 or
 * more. It then walks the triangles once, refusing or, with drop, counting those of zero area and
 * those whose vertex set repeats an earlier one, and compacts the kept triangles in place. Every
 * message names triangles and corners through the Soup's naming methods, so it cites file lines
 * and vertex ids.
 */
#include <vemra/io/errors.h>
#include <vemra/io/soup_check.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <absl/container/flat_hash_map.h>

#include <karvel/geometry/triangle_intersection.h>

namespace vemra::io {

bool on_one_line(const std::array<double, 3>& a, const std::array<double, 3>& b,
                 const std::array<double, 3>& c) {
  // Exact, whatever the scale: a cross product in doubles underflows to zero for a proper
  // triangle of coordinates near 1e-300.
  return karvel::is_degenerate({a, b, c});
}

namespace {

bool zero_area(const Soup& soup, const std::array<index_t, 3>& triangle) {
  return on_one_line(soup.points[triangle[0]].values(), soup.points[triangle[1]].values(),
                     soup.points[triangle[2]].values());
}

std::string vertices_text(const Soup& soup, index_t triangle) {
  return soup.corner_name(triangle, 0) + ", " + soup.corner_name(triangle, 1) + " and " +
         soup.corner_name(triangle, 2);
}

// Point `point` as triangle `triangle` names it, where it is one of its corners.
std::string point_in(const Soup& soup, index_t triangle, index_t point) {
  for (int corner = 0; corner < 3; ++corner) {
    if (soup.triangles.at(triangle)[corner] == point)
      return soup.corner_name(triangle, corner);
  }
  // The point is not a corner of this triangle, so it gets its own name.
  return soup.point_name(point);
}

// Coordinates from this magnitude on are refused: angles and areas multiply squared
// lengths together, which overflows double precision for lengths near 1e77.
constexpr double largest_coordinate = 1e75;

// Throws InputError for a corner with a coordinate too large to measure.
void check_magnitudes(const Soup& soup, index_t triangle) {
  for (int corner = 0; corner < 3; ++corner) {
    for (const double value : soup.points[soup.triangles[triangle][corner]].values()) {
      // A NaN also fails this test and is refused.
      if (std::abs(value) < largest_coordinate) continue;
      char text[32];
      // %g keeps the text short, e.g. 1e+80, well inside 32 bytes.
      std::snprintf(text, sizeof text, "%g", value);
      throw InputError{soup.triangle_place(triangle) + ": " +
                       soup.corner_name(triangle, corner) + " has the coordinate " +
                       text +
                       ": lengths and angles are measured in double precision, which "
                       "takes coordinates under 1e75"};
    }
  }
}

}  // namespace

Dropped check_soup(Soup& soup, bool drop) {
  if (soup.triangles.empty()) throw InputError{soup.name + ": no triangles"};
  // All magnitudes are checked before any triangle moves, so a throw here leaves the soup as it
  // was.
  for (index_t t = 0; t < soup.triangles.size(); ++t) check_magnitudes(soup, t);
  Dropped dropped;
  // Keys are the sorted corner indices, so 0,1,2 and 2,0,1 and the reversed 0,2,1 all count as one
  // face; the value is the first triangle with that key.
  absl::flat_hash_map<std::array<index_t, 3>, index_t> first_with;
  first_with.reserve(soup.triangles.size());
  // Write position of the compaction; it never passes t, so copying triangle t down to kept never
  // overwrites a triangle not yet read.
  index_t kept = 0;
  for (index_t t = 0; t < soup.triangles.size(); ++t) {
    const auto& triangle = soup.triangles[t];
    if (zero_area(soup, triangle)) {
      if (!drop) {
        throw InputError{soup.triangle_place(t) + ": the triangle of " +
                         vertices_text(soup, t) +
                         " has no area (--drop-degenerate drops such triangles)"};
      }
      ++dropped.zero_area;
      continue;
    }
    auto key = triangle;
    std::sort(key.begin(), key.end());
    const auto [found, inserted] = first_with.emplace(key, t);
    if (!inserted) {
      if (!drop) {
        throw InputError{soup.triangle_place(t) + ": the face of " +
                         vertices_text(soup, t) + " repeats the one at " +
                         soup.triangle_record(found->second) +
                         " (--drop-degenerate drops repeated faces)"};
      }
      ++dropped.repeated;
      continue;
    }
    // file_numbers stays empty while nothing is dropped. At the first kept triangle after a drop
    // it is filled with the identity for those kept so far, e.g. kept 3 at t 4 gives 0,1,2, then 4
    // is appended. From then on, entry k is the original index of kept triangle k.
    if (kept != t && dropped.file_numbers.empty()) {
      dropped.file_numbers.resize(kept);
      for (index_t k = 0; k < kept; ++k) dropped.file_numbers[k] = k;
    }
    if (!dropped.file_numbers.empty()) dropped.file_numbers.push_back(t);
    soup.triangles[kept] = triangle;
    soup.patches[kept] = soup.patches[t];
    soup.triangle_records[kept] = soup.triangle_records[t];
    // corner_ids is parallel to triangles only when a reader filled it.
    if (!soup.corner_ids.empty()) soup.corner_ids[kept] = soup.corner_ids[t];
    ++kept;
  }
  // The parallel triangle arrays shrink together; points are not touched, so a dropped triangle's
  // points remain.
  soup.triangles.resize(kept);
  soup.patches.resize(kept);
  soup.triangle_records.resize(kept);
  if (!soup.corner_ids.empty()) soup.corner_ids.resize(kept);
  // Dropping can leave nothing, e.g. a soup whose only triangle is flat.
  if (soup.triangles.empty()) {
    throw InputError{soup.name + ": no triangles once the degenerate ones are dropped"};
  }
  return dropped;
}

// The edge is named as the first triangle's corners give it, and the other triangle by its record.
std::string topology_message(const Soup& soup, const karvel::PatchTopologyError& error) {
  const std::string edge = "the edge between " +
                           point_in(soup, error.triangles[0], error.edge[0]) + " and " +
                           point_in(soup, error.triangles[0], error.edge[1]);
  const std::string other = soup.triangle_record(error.triangles[1]);
  if (error.kind == karvel::PatchTopologyError::Kind::repeated_triangle) {
    return soup.triangle_place(error.triangles[0]) +
           ": this triangle repeats the one at " + other;
  }
  if (error.kind == karvel::PatchTopologyError::Kind::non_manifold_edge) {
    return soup.triangle_place(error.triangles[0]) + ": " + edge +
           " is held by more than two triangles of one surface, among them the one at " +
           other;
  }
  // Every other kind ends here: the two triangles run the same way along their shared edge.
  return soup.triangle_place(error.triangles[0]) + ": this triangle and the one at " +
         other + " run the same way along " + edge +
         ": their surface is not consistently oriented";
}

}  // namespace vemra::io
