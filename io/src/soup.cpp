/*
 * Builds the names that messages use for a soup's triangles and points, and trims the soup's
 * arrays to their size. A triangle is placed by the soup's name, its record label and its number
 * from triangle_records. A point is named by its file id, by its 1-based index, or by its
 * coordinates once welded.
 */
#include <vemra/io/soup.h>

#include <vemra/io/number_text.h>

namespace vemra::io {

void Soup::shrink_to_fit() {
  points.shrink_to_fit();
  triangles.shrink_to_fit();
  patches.shrink_to_fit();
  patch_names.shrink_to_fit();
  triangle_records.shrink_to_fit();
  point_ids.shrink_to_fit();
  corner_ids.shrink_to_fit();
}

std::string Soup::triangle_place(index_t triangle) const {
  const std::string at = std::to_string(triangle_records.at(triangle));
  // With no record label this gives "name:12"; with a label such as "face" it gives "name: face
  // 12".
  return record.empty() ? name + ":" + at : name + ": " + record + " " + at;
}

std::string Soup::triangle_record(index_t triangle) const {
  return (record.empty() ? "line " : record + " ") +
         std::to_string(triangle_records.at(triangle));
}

std::string Soup::point_name(index_t point) const {
  if (!point_ids.empty()) return "vertex " + std::to_string(point_ids.at(point));
  // Unwelded points are named by index plus one, so index 0 is "vertex 1".
  if (!welded) return "vertex " + std::to_string(std::uint64_t{point} + 1);
  const auto& p = points.at(point);
  return "the vertex at (" + number_text(p.value(0)) + ", " + number_text(p.value(1)) +
         ", " + number_text(p.value(2)) + ")";
}

std::string Soup::corner_name(index_t triangle, int corner) const {
  // When corner_ids is filled, a corner is named by the id its triangle gave it, which can differ
  // from the point's own id.
  if (!corner_ids.empty())
    return "vertex " + std::to_string(corner_ids.at(triangle)[corner]);
  return point_name(triangles.at(triangle)[corner]);
}

}  // namespace vemra::io
