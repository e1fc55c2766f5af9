/*
 * Parses ASCII GOCAD TSurf text into a Soup in one pass, line by line, steered by a few state
 * flags. Each GOCAD TSurf … END object has its own map from vertex numbers to points, so numbers
 * can restart per object. A point whose coordinate bits match a point of an earlier, finished
 * object is shared through a second map. TFACE lines open patches and TRGL lines add triangles to
 * the current one, keeping the file line and the numbers as written. Brace blocks are skipped
 * except for a name: key, which names the object.
 */
#include "tsurf_reader.h"

#include "text_parsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

namespace vemra::io {
namespace {

// Lines that carry nothing this reader needs.
const absl::flat_hash_set<std::string_view>& skipped_keywords() {
  // The keys view string literals, which last for the whole program.
  static const absl::flat_hash_set<std::string_view> keywords{"BSTONE",
                                                              "BORDER",
                                                              "PROPERTIES",
                                                              "PROP_LEGAL_RANGES",
                                                              "NO_DATA_VALUES",
                                                              "PROPERTY_CLASSES",
                                                              "PROPERTY_KINDS",
                                                              "PROPERTY_SUBCLASSES",
                                                              "ESIZES",
                                                              "UNITS",
                                                              "NAME",
                                                              "AXIS_NAME",
                                                              "AXIS_UNIT",
                                                              "GEOLOGICAL_FEATURE",
                                                              "GEOLOGICAL_TYPE",
                                                              "STRATIGRAPHIC_POSITION",
                                                              "PROPERTY_CLASS",
                                                              "PROPERTY",
                                                              "CRS",
                                                              "PROJECTION",
                                                              "DATUM",
                                                              "SOURCE_TYPE"};
  return keywords;
}

}  // namespace

Soup parse_tsurf(const std::string& content, const std::string& name) {
  Soup soup;
  soup.name = name;
  // Per object: its points by number, its name, its faces so far.
  absl::flat_hash_map<std::uint64_t, index_t> point_of;
  // The points of the objects read so far, by position (their coordinates' bits).
  absl::flat_hash_map<std::array<std::uint64_t, 3>, index_t> earlier_objects;
  // Index of the object's first new point; at END, points from here on are those this object
  // added.
  index_t first_of_object = 0;
  std::string object_name;
  index_t object_faces = 0;
  bool in_object = false;
  // Set by ZPOSITIVE Depth and reset at each GOCAD line, so it holds for one object.
  bool depth = false;
  bool in_coordinates = false;
  int braces = 0;  // inside a { ... } block of the header or property classes
  // Patch of the next TRGL, set by start_face.
  index_t patch = 0;
  // Opens a patch for the current object: the first face takes the object's name, later ones a
  // number, e.g. three TFACEs of "top" give "top", "top 2", "top 3".
  const auto start_face = [&] {
    ++object_faces;
    patch = static_cast<index_t>(soup.patch_names.size());
    soup.patch_names.push_back(object_faces == 1
                                   ? object_name
                                   : object_name + " " + std::to_string(object_faces));
  };
  // Skips a UTF-8 byte order mark; rfind from position 0 matches only a prefix.
  std::size_t position = content.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  std::uint64_t number_of_line = 0;
  while (position < content.size()) {
    // A last line without a newline gets npos from find, clamped to the end.
    const std::size_t end = std::min(content.find('\n', position), content.size());
    std::string_view line = std::string_view{content}.substr(position, end - position);
    position = end + 1;
    ++number_of_line;
    // Drops a CRLF file's carriage return so it stays out of the name value and of messages.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // File name, colon and the 1-based line number, built for every line since any check below may
    // cite it.
    const std::string where = name + ":" + std::to_string(number_of_line);
    const auto words = split_words(line);
    // split_words yields no empty words, so words[0][0] exists.
    if (words.empty() || words[0][0] == '#') continue;
    // Inside a block only a name: key and a closing brace matter.
    if (braces > 0) {
      // Header keys ("name:horizon") and other block contents.
      if (words[0].rfind("name:", 0) == 0 && in_object) {
        // The value is everything after the first colon, trimmed of spaces and tabs, e.g. "name:
        // Top Horizon " gives "Top Horizon"; an all-blank value gives an empty name.
        const auto colon = line.find(':');
        const auto value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        object_name = first == std::string_view::npos
                          ? std::string{}
                          : std::string{value.substr(
                                first, value.find_last_not_of(" \t") - first + 1)};
      }
      // A block ends at a line whose first or last word is "}".
      if (words.back() == "}" || words[0] == "}") --braces;
      continue;
    }
    // Any line ending in "{", such as "HEADER {", opens a block.
    if (words.back() == "{") {
      ++braces;
      continue;
    }
    const std::string_view keyword = words[0];
    // A line of a fixed form with more words on it is not what it seems: refused.
    const auto expect_words = [&](std::size_t count) {
      if (words.size() > count) {
        fail(where, "'" + std::string{words[count]} + "' after a complete " +
                        std::string{keyword} + " line");
      }
    };
    // A coordinate-system block left open would hide every line after it.
    if (in_coordinates && (keyword == "GOCAD" || keyword == "END" || keyword == "TFACE" ||
                           keyword == "VRTX" || keyword == "PVRTX" || keyword == "ATOM" ||
                           keyword == "PATOM" || keyword == "TRGL")) {
      fail(where,
           "'" + std::string{keyword} +
               "' inside the coordinate system (no END_ORIGINAL_COORDINATE_SYSTEM)");
    }
    if (keyword == "GOCAD") {
      if (in_object) fail(where, "a new object before the END of the last one");
      if (words.size() < 2 || words[1] != "TSurf") {
        fail(where, "not a TSurf object ('" + std::string{line} + "')");
      }
      // Allows one word after TSurf, no more.
      expect_words(3);
      in_object = true;
      // Vertex numbers are per object, so the map is emptied; points already in soup.points stay.
      point_of.clear();
      first_of_object = static_cast<index_t>(soup.points.size());
      // Default name until a name: key replaces it, numbered by patches so far, e.g. "object 3"
      // after an object of two faces.
      object_name = "object " + std::to_string(soup.patch_names.size() + 1);
      object_faces = 0;
      depth = false;
      continue;
    }
    if (!in_object)
      fail(where, "'" + std::string{keyword} + "' outside a GOCAD TSurf object");
    if (keyword == "END") {
      expect_words(1);
      in_object = false;
      // Registers only this object's new points, by coordinate bits, so later objects can join
      // them; for two equal points emplace keeps the first.
      for (index_t p = first_of_object; p < soup.points.size(); ++p) {
        std::array<std::uint64_t, 3> key;
        std::memcpy(key.data(), &soup.points[p], sizeof(key));
        earlier_objects.emplace(key, p);
      }
    } else if (keyword == "GOCAD_ORIGINAL_COORDINATE_SYSTEM") {
      in_coordinates = true;
    } else if (keyword == "END_ORIGINAL_COORDINATE_SYSTEM") {
      in_coordinates = false;
    } else if (keyword == "ZPOSITIVE") {
      if (words.size() != 2 || (words[1] != "Depth" && words[1] != "Elevation")) {
        fail(where, "ZPOSITIVE is Depth or Elevation");
      }
      // After vertices it would turn only the later ones.
      if (!point_of.empty()) fail(where, "ZPOSITIVE after the object's first vertex");
      depth = words[1] == "Depth";
    } else if (keyword == "TFACE") {
      expect_words(1);
      start_face();
    } else if (keyword == "VRTX" || keyword == "PVRTX") {
      if (words.size() < 5) fail(where, "a vertex needs a number and three coordinates");
      // PVRTX carries property values after its coordinates; VRTX nothing.
      if (keyword == "VRTX") expect_words(5);
      const std::uint64_t vertex = parse_unsigned(words[1], where);
      double z = parse_double(words[4], where);
      if (depth) z = -z;
      // Adding 0.0 turns -0.0 into +0.0, so the bit-pattern keys treat both zeros as one position;
      // a depth of 0 is negated above and comes out +0.0 here.
      const std::array<double, 3> xyz{parse_double(words[2], where) + 0.0,
                                      parse_double(words[3], where) + 0.0, z + 0.0};
      // Objects meet where their points coincide: a point of an earlier object at the
      // same position is this one.
      std::array<std::uint64_t, 3> key;
      std::memcpy(key.data(), xyz.data(), sizeof(key));
      const auto earlier = earlier_objects.find(key);
      // A match in an earlier object reuses its point; otherwise the point is new, at the end of
      // soup.points.
      const index_t point = earlier != earlier_objects.end()
                                ? earlier->second
                                : index_t(soup.points.size());
      // A number given twice in one object is refused, whether by VRTX, PVRTX, ATOM or PATOM.
      if (!point_of.emplace(vertex, point).second) {
        fail(where, "vertex " + std::to_string(vertex) + " is given twice");
      }
      // Only new points are appended, keeping point_ids parallel to points; a shared point keeps
      // the number from the object that first gave it.
      if (point == soup.points.size()) {
        soup.points.emplace_back(xyz);
        soup.point_ids.push_back(vertex);
      }
    } else if (keyword == "ATOM" || keyword == "PATOM") {
      if (words.size() < 3)
        fail(where, "an atom needs its number and the vertex it repeats");
      if (keyword == "ATOM") expect_words(3);
      const std::uint64_t vertex = parse_unsigned(words[1], where);
      // The repeated number must already be given in this object.
      const auto target = point_of.find(parse_unsigned(words[2], where));
      if (target == point_of.end()) {
        fail(where, "atom " + std::to_string(vertex) + " repeats vertex " +
                        std::string{words[2]} + ", which is not given before it");
      }
      // By value: the emplace may move the entry that `target` points at.
      const index_t point = target->second;
      if (!point_of.emplace(vertex, point).second) {
        fail(where, "vertex " + std::to_string(vertex) + " is given twice");
      }
    } else if (keyword == "TRGL") {
      if (words.size() != 4) fail(where, "a triangle needs three vertex numbers");
      // Triangles before any TFACE open one patch for the object.
      if (object_faces == 0) start_face();
      std::array<index_t, 3> triangle{};
      std::array<std::uint64_t, 3> ids{};
      for (int i = 0; i < 3; ++i) {
        ids[i] = parse_unsigned(words[i + 1], where);
        const auto found = point_of.find(ids[i]);
        if (found == point_of.end()) {
          fail(where,
               "vertex " + std::string{words[i + 1]} + " is not given in this object");
        }
        triangle[i] = found->second;
      }
      // The file line goes with the triangle so messages can cite it.
      soup.add_triangle(triangle, patch, number_of_line);
      // The numbers as written, so messages show an ATOM's own number rather than that of the
      // point it repeats.
      soup.corner_ids.push_back(ids);
    } else if (!in_coordinates && !skipped_keywords().contains(keyword)) {
      fail(where, "unknown TSurf line '" + std::string{keyword} + "'");
    }
  }
  // Both checks run after the last line, so a file cut short is refused.
  if (in_object) fail(name, "the file ends before the END of its last object");
  if (braces > 0) fail(name, "the file ends inside a { } block");
  return soup;
}

}  // namespace vemra::io
