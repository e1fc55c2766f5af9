/*
 * Parses a PLY file held in memory into a Soup of points and triangles. The header is read line by
 * line into a list of elements and their properties. Then validate checks that a vertex element
 * with scalar x, y and z comes before a face element whose vertex-index property is an integer
 * list. The body, ASCII or binary in either byte order, is walked element by element through Body,
 * which keeps the read position. Every property is read so that the position stays aligned, but
 * only the coordinates and face indices are kept, and each face is checked against the vertices
 * already read and split into triangles.
 */
#include "ply_reader.h"

#include "text_parsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

namespace vemra::io {
namespace {

enum class Encoding { ascii, little_endian, big_endian };

// A non-empty count_type is what marks a list property; its items then have type `type`.
struct Property {
  std::string name;
  std::string type;        // scalar type, or the item type of a list
  std::string count_type;  // empty unless a list
};

// count is parsed from the header and is never negative; properties keep header order, which is
// the order they are read from the body.
struct Element {
  std::string name;
  long long count;
  std::vector<Property> properties;
};

// Besides giving byte widths for binary reading, this is how the header rejects unknown type
// names: any name not listed fails with the given location.
std::size_t type_size(const std::string& type, const std::string& where) {
  if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
  if (type == "short" || type == "ushort" || type == "int16" || type == "uint16")
    return 2;
  if (type == "int" || type == "uint" || type == "int32" || type == "uint32" ||
      type == "float" || type == "float32") {
    return 4;
  }
  if (type == "double" || type == "float64") return 8;
  fail(where, "unknown PLY type '" + type + "'");
}

// Reads values one at a time from the body, in either encoding.
class Body {
 public:
  // Keeps references to the content and the file name, so both must outlive the Body; parse_ply
  // passes its own parameters.
  Body(const std::string& content, std::size_t start, Encoding encoding,
       const std::string& name)
      : content_{content}, position_{start}, encoding_{encoding}, name_{name} {}

  double value(const std::string& type, const std::string& element) {
    return encoding_ == Encoding::ascii ? ascii_value(element)
                                        : binary_value(type, element);
  }

 private:
  // Tokens are whatever lies between whitespace, so values may be split across lines in any way.
  double ascii_value(const std::string& element) {
    while (position_ < content_.size() && is_space(content_[position_])) {
      ++position_;
    }
    const std::size_t start = position_;
    while (position_ < content_.size() && !is_space(content_[position_])) {
      ++position_;
    }
    // An empty token means only whitespace was left before the end of the content.
    if (start == position_) fail(name_ + ": " + element, "the file ends early");
    double value = 0;
    const auto result =
        std::from_chars(content_.data() + start, content_.data() + position_, value);
    // The whole token must parse, so "1.5x" fails because the parse stops at the 'x'.
    if (result.ec != std::errc{} || result.ptr != content_.data() + position_) {
      fail(name_ + ": " + element,
           "'" + content_.substr(start, position_ - start) + "' is not a number");
    }
    return value;
  }

  double binary_value(const std::string& type, const std::string& element) {
    const std::size_t size = type_size(type, name_);
    // Checked before copying, so a truncated binary body fails instead of reading past the
    // content.
    if (position_ + size > content_.size())
      fail(name_ + ": " + element, "the file ends early");
    unsigned char bytes[8];
    std::memcpy(bytes, content_.data() + position_, size);
    position_ += size;
    // The host's byte order is found from the first byte of a 16-bit 1, which is 1 only on a
    // little-endian host.
    const bool little_host = [] {
      const std::uint16_t one = 1;
      unsigned char first;
      std::memcpy(&first, &one, 1);
      return first == 1;
    }();
    // Bytes are reversed only when the file's order differs from the host's: a big-endian int16
    // stored as 01 02 becomes 02 01 on a little-endian host and reads as 258.
    if ((encoding_ == Encoding::little_endian) != little_host)
      std::reverse(bytes, bytes + size);
    const auto read = [&bytes](auto value) {
      std::memcpy(&value, bytes, sizeof(value));
      return static_cast<double>(value);
    };
    if (type == "char" || type == "int8") return read(std::int8_t{});
    if (type == "uchar" || type == "uint8") return read(std::uint8_t{});
    if (type == "short" || type == "int16") return read(std::int16_t{});
    if (type == "ushort" || type == "uint16") return read(std::uint16_t{});
    if (type == "int" || type == "int32") return read(std::int32_t{});
    if (type == "uint" || type == "uint32") return read(std::uint32_t{});
    if (type == "float" || type == "float32") return read(float{});
    // type_size has already rejected any other name, so only double and float64 reach this line.
    return read(double{});
  }

  const std::string& content_;
  std::size_t position_;
  Encoding encoding_;
  const std::string& name_;
};

// Anything that is not a floating type counts as an integer; the names were already checked by
// type_size while the header was read.
bool is_integer_type(const std::string& type) {
  return type != "float" && type != "float32" && type != "double" && type != "float64";
}

// What the body is read for: x, y and z once each, scalar, in a vertex element that
// comes before the faces; vertex_indices (or vertex_index) an integer list.
void validate(const std::vector<Element>& elements, const std::string& name) {
  bool vertices = false;
  bool faces = false;
  for (const auto& element : elements) {
    const std::string where = name + ": element '" + element.name + "'";
    if (element.name == "vertex") {
      vertices = true;
      for (const char* axis : {"x", "y", "z"}) {
        const auto found = std::find_if(
            element.properties.begin(), element.properties.end(),
            [axis](const Property& property) { return property.name == axis; });
        if (found == element.properties.end()) {
          fail(where, std::string{"no property '"} + axis + "'");
        }
        if (!found->count_type.empty()) {
          fail(where, std::string{"property '"} + axis + "' is a list, not a number");
        }
      }
    } else if (element.name == "face") {
      // The body is read in header order, so face indices can only be checked against vertices
      // that were read before them.
      if (!vertices) fail(where, "faces before the vertices");
      faces = true;
      const auto found = std::find_if(
          element.properties.begin(), element.properties.end(),
          [](const Property& property) {
            return property.name == "vertex_indices" || property.name == "vertex_index";
          });
      if (found == element.properties.end()) fail(where, "no property 'vertex_indices'");
      // An empty count_type means a scalar, so the property must be a list whose count and items
      // are both integer types.
      if (found->count_type.empty() || !is_integer_type(found->count_type) ||
          !is_integer_type(found->type)) {
        fail(where, "'" + found->name + "' is not a list of integers");
      }
    }
  }
  if (!vertices) fail(name, "no 'vertex' element");
  if (!faces) fail(name, "no 'face' element");
}

}  // namespace

Soup parse_ply(const std::string& content, const std::string& name) {
  // A UTF-8 byte-order mark is not part of the header.
  const std::size_t bom = content.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // Searched from the start of the content, so the first "\nend_header" marks where the header
  // ends.
  const std::size_t end = content.find("\nend_header");
  std::istringstream header{
      content.substr(bom, end == std::string::npos ? std::string::npos : end + 64 - bom)};
  std::string line;
  std::size_t number = 0;
  const auto where = [&] { return name + ":" + std::to_string(number); };
  Encoding encoding = Encoding::ascii;
  std::vector<Element> elements;
  bool ended = false;
  while (std::getline(header, line)) {
    ++number;
    // Accepts CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words{line};
    std::string keyword;
    words >> keyword;
    // The first line must be exactly the ply keyword; comment lines are only skipped after it.
    if (number == 1) {
      if (keyword != "ply") fail(where(), "expected 'ply'");
    } else if (keyword == "format") {
      std::string format;
      words >> format;
      if (format == "ascii")
        encoding = Encoding::ascii;
      else if (format == "binary_little_endian")
        encoding = Encoding::little_endian;
      else if (format == "binary_big_endian")
        encoding = Encoding::big_endian;
      else
        fail(where(), "unknown PLY format '" + format + "'");
    } else if (keyword == "element") {
      Element element;
      std::string count;
      words >> element.name >> count;
      long long value = -1;
      const auto parsed =
          std::from_chars(count.data(), count.data() + count.size(), value);
      if (parsed.ec != std::errc{} || parsed.ptr != count.data() + count.size() ||
          value < 0) {
        fail(where(), "bad element count '" + count + "'");
      }
      // Element names must be unique; validate and the body loop look elements up by name.
      for (const auto& other : elements) {
        if (other.name == element.name)
          fail(where(), "a second '" + element.name + "' element");
      }
      element.count = value;
      elements.push_back(element);
    } else if (keyword == "property") {
      if (elements.empty()) fail(where(), "a property before any element");
      Property property;
      std::string type;
      words >> type;
      if (type == "list") {
        words >> property.count_type >> property.type;
        // Called only for its check, so an unknown count type fails on this header line rather
        // than later in the body.
        type_size(property.count_type, where());
      } else {
        property.type = type;
      }
      type_size(property.type, where());
      words >> property.name;
      // Property names must be unique within their element; names may repeat across elements.
      for (const auto& other : elements.back().properties) {
        if (other.name == property.name) {
          fail(where(), "a second '" + property.name + "' property");
        }
      }
      elements.back().properties.push_back(property);
    } else if (keyword == "end_header") {
      ended = true;
      break;
    } else if (keyword != "comment" && keyword != "obj_info" && !keyword.empty()) {
      fail(where(), "unknown header line '" + line + "'");
    }
  }
  if (!ended) fail(name, "no 'end_header' line");
  // Right after the end_header line, tellg is the body's offset within the header text, and adding
  // the BOM length turns it into an offset in content.
  const auto start = bom + static_cast<std::size_t>(header.tellg());
  validate(elements, name);

  Soup soup;
  soup.name = name;
  soup.record = "face";
  Body body{content, start, encoding, name};
  std::vector<index_t> polygon;
  for (const auto& element : elements) {
    const bool vertices = element.name == "vertex";
    const bool faces = element.name == "face";
    // Labels count from one, so the first vertex is reported as "vertex 1".
    for (long long e = 0; e < element.count; ++e) {
      const std::string label = element.name + " " + std::to_string(e + 1);
      std::array<double, 3> xyz{};
      polygon.clear();
      for (const auto& property : element.properties) {
        if (property.count_type.empty()) {
          const double value = body.value(property.type, label);
          if (vertices &&
              (property.name == "x" || property.name == "y" || property.name == "z")) {
            if (!std::isfinite(value))
              fail(name + ": " + label, "a coordinate is not finite");
            // Maps 'x', 'y' and 'z' to indices 0, 1 and 2.
            xyz[property.name[0] - 'x'] = value;
          }
          continue;
        }
        const double count = body.value(property.count_type, label);
        // Rejects negatives, fractions, counts above a million and NaN, because NaN fails both
        // comparisons; a count of 2.5 fails the floor test.
        if (!(count >= 0 && count <= 1e6) || count != std::floor(count)) {
          fail(name + ": " + label, "bad list size");
        }
        const bool indices = faces && (property.name == "vertex_indices" ||
                                       property.name == "vertex_index");
        // Items are read even when they are not kept, so the position stays on the next value.
        for (int i = 0; i < static_cast<int>(count); ++i) {
          const double index = body.value(property.type, label);
          if (!indices) continue;
          // Also rejects negatives, fractions, NaN and anything from 4294967295 up before the
          // cast.
          if (!(index >= 0 && index < 4294967295.0) || index != std::floor(index)) {
            fail(name + ": " + label, "bad vertex index");
          }
          polygon.push_back(static_cast<index_t>(index));
        }
      }
      if (vertices) soup.points.emplace_back(xyz);
      if (faces) {
        if (polygon.size() < 3)
          fail(name + ": " + label, "a face needs at least three vertices");
        for (const index_t index : polygon) {
          // Every vertex element has been read by now, since validate requires it to come first.
          if (index >= soup.points.size()) {
            fail(name + ": " + label,
                 "vertex index " + std::to_string(index) + " is out of range (" +
                     std::to_string(soup.points.size()) + " vertices)");
          }
        }
        // Splits the polygon as a fan from its first vertex: a face a, b, c, d gives triangles a,
        // b, c and a, c, d, each tagged with the face's position counted from one.
        for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
          soup.add_triangle({polygon[0], polygon[i], polygon[i + 1]}, 0,
                            static_cast<std::uint64_t>(e) + 1);
        }
      }
    }
  }
  return soup;
}

}  // namespace vemra::io
