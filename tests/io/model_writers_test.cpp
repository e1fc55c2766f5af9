/*
 * Checks the model writers on small BRep models. msh_text sends write_msh into a temporary file
 * and reads it back as a string, and msh_tags walks that text to gather the node tags that are
 * declared and those that elements use. Every element tag must be declared. Writing a model with a
 * polygonal surface must throw for each file extension and leave the output folder empty.
 */
#include <vemra/io/model_writers.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <karvel/model/from_patches.h>
#include <karvel/model/model_builder.h>

#include <vemra/io/text_writer.h>
#include <vemra/io/write_model.h>

namespace vemra::io {
namespace {

template <typename Model>
std::string msh_text(const Model& model) {
  // tmpfile gives an unnamed file that is removed when it is closed. The inner block destroys the
  // TextWriter before the file is rewound and read.
  std::FILE* file = std::tmpfile();
  {
    TextWriter out{file};
    write_msh(model, out);
  }
  std::rewind(file);
  std::string text;
  char buffer[4096];
  // The file is read in pieces of up to 4096 bytes until fread returns 0 at its end.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// The node tags that the $Nodes section declares, and those its elements name.
struct Tags {
  std::set<std::uint64_t> declared, named;
};
// The text is read as the MSH 4 layout. $Nodes has a count of blocks, then a count of nodes and
// two more numbers. Each block has a dimension, an entity tag, a skipped flag and a node count,
// then that many tags and three coordinates per node.
Tags msh_tags(const std::string& text) {
  Tags tags;
  std::istringstream in{text.substr(text.find("$Nodes"))};
  std::string word;
  std::uint64_t blocks = 0, count = 0, skip = 0, dimension = 0, tag = 0;
  in >> word >> blocks >> count >> skip >> skip;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    in >> dimension >> tag >> skip >> count;
    for (std::uint64_t i = 0; i < count; ++i) {
      in >> tag;
      tags.declared.insert(tag);
    }
    double coordinate;
    for (std::uint64_t i = 0; i < 3 * count; ++i) in >> coordinate;
  }
  in >> word >> word >> blocks >> count >> skip >> skip;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    std::uint64_t type = 0;
    in >> dimension >> tag >> type >> count;
    for (std::uint64_t i = 0; i < count; ++i) {
      in >> skip;
      // Reading type + 1 node tags gives 2 for type 1 (a line edge) and 3 for type 2 (a triangle).
      for (std::uint64_t k = 0; k < type + 1; ++k) {
        in >> tag;
        tags.named.insert(tag);
      }
    }
  }
  return tags;
}

// One surface of one triangle.
karvel::BRep one_triangle() {
  const std::vector<karvel::Point<3>> points{karvel::Point<3>{{0, 0, 0}},
                                             karvel::Point<3>{{1, 0, 0}},
                                             karvel::Point<3>{{0, 1, 0}}};
  return karvel::brep_from_patches(points, {{0, 1, 2}}, {0});
}

// A line that no surface holds: its vertices are nodes of its own entity, not node 0.
TEST(ModelWriters, MshNamesOnlyNodesItWrites) {
  auto model = one_triangle();
  karvel::BRepBuilder builder{model};
  const auto line = builder.add_line();
  auto mesh = builder.line_mesh_builder(line);
  mesh.create_point(karvel::Point<3>{{5, 5, 5}});
  mesh.create_point(karvel::Point<3>{{6, 5, 5}});
  mesh.create_point(karvel::Point<3>{{7, 5, 5}});
  mesh.create_edge(0, 1);
  mesh.create_edge(1, 2);
  // Its first vertex is a unique vertex of the model's; the others have none.
  const auto slot = builder.component_slot({karvel::ComponentType::line, line});
  builder.set_unique_vertex(slot, 0, builder.create_unique_vertex());
  const auto tags = msh_tags(msh_text(model));
  // The triangle's three vertices and the line's three vertices make 6 declared nodes. The line's
  // first vertex has its own unique vertex, shared with no surface vertex.
  EXPECT_EQ(tags.declared.size(), 6u);
  for (const auto tag : tags.named) {
    EXPECT_TRUE(tags.declared.count(tag)) << "node " << tag << " is named, not written";
  }
}

// A surface of other polygons than triangles would be left out of every file: the
// model is refused, naming it, and nothing is written.
TEST(ModelWriters, ASurfaceNotTriangulatedIsRefusedInEveryFormat) {
  auto model = one_triangle();
  karvel::BRepBuilder builder{model};
  // A polygonal surface at z = 1 holding one quad, so the model is not all triangles.
  const auto quads = builder.add_surface(karvel::SurfaceMeshType::polygonal);
  builder.set_name({karvel::ComponentType::surface, quads}, "quads");
  auto mesh = builder.polygonal_surface_builder(quads);
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
    mesh.create_point(karvel::Point<3>{{double(x), double(y), 1.0}});
  const karvel::index_t quad[] = {0, 1, 2, 3};
  mesh.create_polygon(quad);

  // The process id in the folder's name keeps concurrent runs of this test apart.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vemra_not_triangulated_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const std::string name :
       {"model.obj", "model.vtp", "model.ts", "model.msh", "model.geo"}) {
    SCOPED_TRACE(name);
    try {
      write_model((folder / name).string(), model);
      ADD_FAILURE() << "written";
    } catch (const InputError& error) {
      EXPECT_NE(std::string{error.what()}.find("surface 'quads' is not triangulated"),
                std::string::npos)
          << error.what();
    }
    // Checked after each extension, so a file that one writer leaves behind fails that writer's
    // trace.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vemra::io
