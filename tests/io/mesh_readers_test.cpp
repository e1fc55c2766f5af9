/*
 * Checks that parse_soup and read_soup turn each supported format into points, triangles and
 * patches, and that malformed input throws an InputError naming the problem. The unit square is
 * read from OBJ, OFF, ASCII PLY, both binary PLY byte orders, and ASCII and binary STL, and must
 * always come out the same. OBJ groups and TSurf objects and faces become named patches. The
 * binary files are built byte by byte in the test, and the TSurf object case reads a data file
 * from VEMRA_TEST_DATA.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <vemra/io/errors.h>
#include <vemra/io/mesh_readers.h>

namespace vemra::io {
namespace {

// One unit square as two triangles, in every format: the same points and triangles.
std::string binary_stl() {
  // Binary STL starts with an 80-byte header, filled with spaces here so that it does not begin
  // with the word 'solid' that the ASCII STL case starts with.
  std::string content(80, ' ');
  // The facet count follows the header as a 32-bit unsigned integer, appended as its raw bytes.
  const std::uint32_t count = 2;
  content.append(reinterpret_cast<const char*>(&count), 4);
  // Each row is one facet's three vertices as x y z: (0,0,0), (1,0,0), (1,1,0) and then (0,0,0),
  // (1,1,0), (0,1,0), the two triangles that the text formats give.
  const float facets[2][9] = {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}};
  for (const auto& facet : facets) {
    // Each facet record is 50 bytes: a 12-byte normal, 36 bytes of vertices and a 2-byte attribute
    // count left at zero, so the whole content is 80 + 4 + 2 × 50 = 184 bytes.
    const float normal[3] = {0, 0, 1};
    content.append(reinterpret_cast<const char*>(normal), 12);
    content.append(reinterpret_cast<const char*>(facet), 36);
    content.append(2, '\0');
  }
  return content;
}

// Each value's bytes as the file's byte order has them.
template <typename T>
void append_value(std::string& content, T value, bool big_endian) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  // Reversing the copied bytes gives big-endian order on a little-endian host; with big_endian
  // false, the host's order is kept.
  if (big_endian) std::reverse(bytes, bytes + sizeof(T));
  content.append(bytes, sizeof(T));
}

// Here y is a double while x and z are floats, so each vertex is 4 + 8 + 4 = 16 bytes and the
// reader must follow each property's own type. The face is one list with a one-byte count and int
// indices, 1 + 4 × 4 = 17 bytes.
std::string binary_ply(bool big_endian) {
  std::string content = std::string{"ply\nformat binary_"} +
                        (big_endian ? "big" : "little") +
                        "_endian 1.0\nelement vertex 4\nproperty float x\n"
                        "property double y\nproperty float z\nelement face 1\n"
                        "property list uchar int vertex_indices\nend_header\n";
  const double xyz[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const auto& point : xyz) {
    append_value(content, float(point[0]), big_endian);
    append_value(content, point[1], big_endian);
    append_value(content, float(point[2]), big_endian);
  }
  // The list count is one byte, so byte order does not change it.
  append_value(content, std::uint8_t{4}, big_endian);
  for (const std::int32_t v : {0, 1, 2, 3}) append_value(content, v, big_endian);
  return content;
}

TEST(MeshReaders, EveryFormatReadsTheSameSquare) {
  struct Case {
    const char* format;
    std::string content;
  };
  // The quad face 0 1 2 3 must be split into (0,1,2) and (0,2,3), as the second STL facet is. STL
  // repeats the coordinates of shared corners, and these must merge into 4 points.
  for (const auto& c :
       {Case{"obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"},
        Case{"obj",
             "# negative indices\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -4/1 -3/2/1 "
             "-2//3 -1\n"},
        Case{"off", "OFF\n# a comment\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n"},
        Case{
            "ply",
            "ply\nformat ascii 1.0\ncomment square\nelement vertex 4\nproperty double x\n"
            "property double y\nproperty double z\nelement face 1\n"
            "property list uchar int vertex_indices\nend_header\n"
            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n"},
        Case{"ply", binary_ply(false)}, Case{"ply", binary_ply(true)},
        Case{"stl",
             "solid square\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
             "vertex 1 1 0\nendloop\nendfacet\nfacet normal 0 0 1\nouter loop\n"
             "vertex 0 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n"},
        Case{"stl", binary_stl()}}) {
    SCOPED_TRACE(c.format);
    // The second OBJ case counts indices back from the last vertex, so -4 is vertex 1 and -1 is
    // vertex 4. The texture and normal numbers after the slashes do not change which vertex is
    // used.
    const auto soup = parse_soup(c.format, c.content, "square");
    ASSERT_EQ(soup.points.size(), 4u);
    ASSERT_EQ(soup.triangles.size(), 2u);
    // With no group, object or face line, every triangle falls in patch 0.
    EXPECT_EQ(soup.patches, (std::vector<index_t>{0, 0}));
    EXPECT_EQ(soup.points[2], (karvel::Point<3>{{1, 1, 0}}));
    EXPECT_EQ(soup.triangles[1], (std::array<index_t, 3>{0, 2, 3}));
  }
}

TEST(MeshReaders, ObjGroupsArePatches) {
  // Patches are numbered in the order their names first appear: "a" is 0 and "b c" is 1. The
  // second "g a" goes back to patch 0 rather than adding a patch. The name keeps its inner space
  // and loses the trailing one.
  const auto soup = parse_soup(
      "obj",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng a\nf 1 2 3\ng b c \nf 2 4 3\ng a\nf 1 3 2\n",
      "x");
  EXPECT_EQ(soup.patches, (std::vector<index_t>{0, 1, 0}));
  EXPECT_EQ(soup.patch_names, (std::vector<std::string>{"a", "b c"}));
}

// Faces of one object share points through atoms; objects meet where points coincide; a
// depth is turned into an elevation.
TEST(MeshReaders, TSurfFacesAtomsObjectsAndDepth) {
  const auto soup = read_soup(std::string{VEMRA_TEST_DATA} + "/two_objects.ts");
  EXPECT_EQ(soup.patch_names,
            (std::vector<std::string>{"horizon", "horizon 2", "fault"}));
  // Each of the three triangles lies in a different patch, named after its object and face.
  EXPECT_EQ(soup.patches, (std::vector<index_t>{0, 1, 2}));
  ASSERT_EQ(soup.points.size(), 5u);  // 4 of the horizon, and the fault's third point
  EXPECT_EQ(soup.points[0], (karvel::Point<3>{{0, 0, -5}}));
  EXPECT_EQ(soup.triangles[1], (std::array<index_t, 3>{1, 3, 2}));
  // The soup keeps where its elements came from: point 3 gives its vertex number in the file, and
  // triangle 2 gives the soup's name followed by ':32'.
  EXPECT_EQ(soup.point_name(3), "vertex 13");
  EXPECT_EQ(soup.triangle_place(2), soup.name + ":32");
}

// Many atoms of one vertex: the map of vertex numbers grows while each is read (a fault
// the fuzzer found, which AddressSanitizer shows).
TEST(MeshReaders, TSurfAtomsWhileTheNumbersGrow) {
  // Atoms 4 to 999 each stand for vertex 1 + atom % 3 and add no point. For example, atom 997
  // gives 1 + 1 = vertex 2 and atom 998 gives 1 + 2 = vertex 3.
  std::string content = "GOCAD TSurf 1\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n";
  for (int atom = 4; atom < 1000; ++atom) {
    content += "ATOM " + std::to_string(atom) + " " + std::to_string(1 + atom % 3) + "\n";
  }
  // Through those atoms, TRGL 1 997 998 names vertices 1, 2 and 3, which are indices 0, 1 and 2.
  content += "TRGL 1 997 998\nEND\n";
  const auto soup = parse_soup("ts", content, "x");
  EXPECT_EQ(soup.points.size(), 3u);
  EXPECT_EQ(soup.triangles[0], (std::array<index_t, 3>{0, 1, 2}));
}

TEST(MeshReaders, MalformedInputNamesTheLineOrElement) {
  struct Case {
    const char* format;
    std::string content;
    const char* message;
  };
  // The binary PLY case gives 2 bytes where one vertex needs 12, so it must report the early end
  // at vertex 1.
  for (const auto& c :
       {Case{"obj", "v 0 0\n", "x:1: a vertex line has 2 numbers"},
        Case{"obj", "v 0 0 0 2\n", "x:1: a vertex weight other than 1"},
        Case{"obj", "v 0 0 0\nf 1 1\n", "x:2: a face needs at least three vertices"},
        Case{"obj", "v 0 0 0\nf 1 a 1\n", "x:2: 'a' is not an integer"},
        Case{"off", "OFF\n1 1 0\n0 0 0\n3 0 0 7\n",
             "x:4: vertex index 7 is out of range"},
        Case{"off", "OFF\n1 1 0\n0 0 0\n\n\n3 0 0 x\n", "x:6: 'x' is not an integer"},
        Case{"off", "OFF\n1 0 0\n0 0 0 1\n", "x:3: a vertex line has 4 numbers"},
        Case{"off", "NOFF\n", "x:1: expected 'OFF'"},
        Case{"ply",
             "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float "
             "y\n"
             "property float z\nelement face 0\nproperty list uchar int vertex_indices\n"
             "end_header\nq 0 0\n",
             "x: vertex 1: 'q' is not a number"},
        Case{"ply",
             "ply\nformat binary_big_endian 1.0\nelement vertex 2\nproperty float x\n"
             "property float y\nproperty float z\nelement face 0\n"
             "property list uchar int vertex_indices\nend_header\n\x01\x02",
             "x: vertex 1: the file ends early"},
        Case{"ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty quaternion q\n",
             "x:4: unknown PLY type 'quaternion'"},
        Case{"ply",
             "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int "
             "vertex_indices\nelement vertex 0\nproperty float x\nproperty float y\n"
             "property float z\nend_header\n",
             "element 'face': faces before the vertices"},
        Case{"stl", "solid s\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
             "x:2: a vertex outside a facet"},
        Case{"stl", "solid s\nfacet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
             "x:6: a facet has 2 vertices, not 3"},
        Case{"stl", "hello", "x:1: expected 'solid'"},
        Case{"ts", "GOCAD TSurf 1\nVRTX 1 0 0 0\nTRGL 1 2 3\nEND\n",
             "x:3: vertex 2 is not given in this object"},
        Case{"ts", "GOCAD TSurf 1\nVRTX 1 0 0 0\nVRTX 1 1 0 0\n",
             "x:3: vertex 1 is given twice"},
        Case{"ts", "GOCAD TSurf 1\nSEG 1 2\n", "x:2: unknown TSurf line 'SEG'"},
        Case{"ts", "GOCAD TSurf 1\nVRTX 1 0 0 0\n", "the file ends before the END"},
        Case{"ts", "GOCAD PLine 1\n", "x:1: not a TSurf object"},
        Case{"ts", "VRTX 1 0 0 0\n", "x:1: 'VRTX' outside a GOCAD TSurf object"},
        // An open coordinate system hid every line after it.
        Case{"ts",
             "GOCAD TSurf 1\nGOCAD_ORIGINAL_COORDINATE_SYSTEM\nNAME Default\nTFACE\n",
             "x:4: 'TFACE' inside the coordinate system (no "
             "END_ORIGINAL_COORDINATE_SYSTEM)"},
        Case{"ts", "GOCAD TSurf 1 x\n", "x:1: 'x' after a complete GOCAD line"},
        Case{"ts", "GOCAD TSurf 1\nVRTX 1 0 0 0 7\n",
             "x:2: '7' after a complete VRTX line"},
        Case{"ts", "GOCAD TSurf 1\nVRTX 1 0 0 0\nATOM 2 1 3\n",
             "x:3: '3' after a complete ATOM line"},
        Case{"ts", "GOCAD TSurf 1\nTFACE 2\n", "x:2: '2' after a complete TFACE line"},
        Case{"ts", "GOCAD TSurf 1\nEND here\n", "x:2: 'here' after a complete END line"},
        // It would turn the later vertices only.
        Case{"ts", "GOCAD TSurf 1\nVRTX 1 0 0 0\nZPOSITIVE Depth\n",
             "x:3: ZPOSITIVE after the object's first vertex"},
        Case{"ts", "GOCAD TSurf 1\nVRTX 18446744073709551616 0 0 0\n",
             "x:2: '18446744073709551616' is out of range"}}) {
    SCOPED_TRACE(c.message);
    try {
      parse_soup(c.format, c.content, "x");
      // FAIL() returns from the test body, so the first case that parses without throwing also
      // ends the loop.
      FAIL() << "no exception";
    } catch (const InputError& error) {
      // A substring match is used because the message may carry more text around the expected
      // part.
      EXPECT_NE(std::string{error.what()}.find(c.message), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace vemra::io
