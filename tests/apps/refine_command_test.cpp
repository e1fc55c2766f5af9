#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include <karvel/model/from_patches.h>
#include <karvel/model/model_builder.h>
#include <vemra/io/mesh_readers.h>

#include "refine_command.h"
#include "samples.h"

namespace vemra::tool {
namespace {

namespace fs = std::filesystem;
using io::read_soup;
using io::Soup;

// A fresh folder per test, removed afterwards.
class RefineCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vemra-refine-test-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = (folder_ / name).string();
    std::ofstream{path, std::ios::binary} << content;
    return path;
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  int run(const std::vector<std::string>& arguments) {
    out_.str("");
    err_.str("");
    return run_refine(arguments, out_, err_);
  }

  fs::path folder_;
  std::ostringstream out_, err_;
};

// Two squares sharing an edge, one OBJ group each.
const char* const two_groups =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
    "g west\nf 1 2 5\nf 1 5 4\ng east\nf 2 3 6 5\n";

TEST_F(RefineCommand, RefinesAFileAndWritesEveryOutput) {
  const auto input = file("squares.obj", two_groups);
  const auto output = path("out");
  ASSERT_EQ(run({input, "-o", output, "--size", "0.1", "--stats", "json"}), 0)
      << err_.str();
  for (const char* name : {"model.obj", "model.vtp", "picture.svg", "stats.json"}) {
    EXPECT_TRUE(fs::exists(fs::path{output} / name)) << name;
  }
  const std::string json = out_.str();
  for (const char* key :
       {"\"triangles_before\": 4", "\"order\": \"parallel\"", "\"triangles_after\"",
        "\"splits\"", "\"seconds\": {\"read\"", "\"refine\"", "\"check\": \"ok\"",
        "\"min_angle_before\"", "\"min_angle_after\"", "\"max_edge_ratio\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
  }
  // Under the drawings, the histograms before and after: 30 bars each, four of them.
  std::ifstream svg{fs::path{output} / "picture.svg"};
  const std::string picture{std::istreambuf_iterator<char>{svg}, {}};
  EXPECT_NE(picture.find("smallest angle of each triangle (degrees)"), std::string::npos);
  EXPECT_NE(picture.find("edge length / size"), std::string::npos);
  std::size_t bars = 0;
  for (auto at = picture.find("<rect x="); at != std::string::npos;
       at = picture.find("<rect x=", at + 1)) {
    ++bars;
  }
  EXPECT_EQ(bars, 4u * 30);
  std::ifstream obj{fs::path{output} / "model.obj"};
  std::string line;
  int groups = 0;
  while (std::getline(obj, line)) groups += line.rfind("g ", 0) == 0;
  EXPECT_EQ(groups, 2);
  // The written model reads back as the same two surfaces, named after the groups.
  const auto back = read_soup((fs::path{output} / "model.obj").string());
  EXPECT_EQ(back.patch_names, (std::vector<std::string>{"west", "east"}));
}

// The parallel order writes the same file on any number of threads, and says so.
TEST_F(RefineCommand, TheParallelOrderWritesTheSameFileOnAnyNumberOfThreads) {
  const auto input = file("squares.obj", two_groups);
  std::string first;
  for (const char* threads : {"1", "2", "4"}) {
    SCOPED_TRACE(threads);
    const auto output = path(std::string{"parallel_"} + threads + ".obj");
    out_.str("");
    ASSERT_EQ(run({input, "-o", output, "--size", "0.02", "--order", "parallel",
                   "--threads", threads, "--stats", "json"}),
              0)
        << err_.str();
    EXPECT_NE(out_.str().find("\"order\": \"parallel\""), std::string::npos)
        << out_.str();
    std::ifstream written{output};
    const std::string text{std::istreambuf_iterator<char>{written}, {}};
    EXPECT_GT(text.size(), 10000u);
    if (first.empty()) {
      first = text;
    } else {
      EXPECT_TRUE(text == first);
    }
  }
}

TEST_F(RefineCommand, SectionAndSingleFileOutput) {
  const auto input = file("squares.obj", two_groups);
  ASSERT_EQ(
      run({input, "--section", "-o", path("model.vtp"), "--size-expr", "0.05 + 0.1*x"}),
      0)
      << err_.str();
  EXPECT_TRUE(fs::exists(path("model.vtp")));
  EXPECT_NE(out_.str().find("model check        ok"), std::string::npos) << out_.str();
}

// The section sample is a section without --section: a tolerance is refused as for one.
TEST_F(RefineCommand, ATolerantRemeshOfTheSectionSampleIsRefused) {
  const auto output = path("out");
  EXPECT_EQ(run({"sample:section", "--remesh", "--tolerance", "0.01", "-o", output}), 2);
  EXPECT_NE(
      err_.str().find("--tolerance: for 3-D models, and sample:section is a section"),
      std::string::npos)
      << err_.str();
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(RefineCommand, RemeshesAFileToTheSize) {
  const auto input = file("squares.obj", two_groups);
  const auto output = path("out");
  ASSERT_EQ(run({input, "--remesh", "-o", output, "--size", "0.1", "--stats", "json",
                 "--measure-distance"}),
            0)
      << err_.str();
  const std::string json = out_.str();
  // Flat squares: the remeshed ones lie on them.
  for (const char* key :
       {"\"mode\": \"remesh\"", "\"smallest_angle\": {\"before\": {\"min\"",
        "\"largest_angle\"", "\"edge_over_size\"", "\"check\": \"ok\"", "\"lines\": ",
        "\"distance\": {\"output_to_input\": {\"max\": 0, \"mean\": 0}, "
        "\"input_to_output\": {\"max\": 0, \"mean\": 0}}"}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
  }
  EXPECT_EQ(json.find("\"splits\""), std::string::npos) << json;
  // Two unit squares at h = 0.1: about 2 / (sqrt(3) / 4 * 0.01) = 462 triangles.
  const auto back = read_soup((fs::path{output} / "model.obj").string());
  EXPECT_GT(back.triangles.size(), 350u);
  EXPECT_LT(back.triangles.size(), 600u);
  EXPECT_EQ(back.patch_names, (std::vector<std::string>{"west", "east"}));
}

// Two surfaces that pass through each other: the remeshed model fails its geometric
// check. Exit 3 with the problems listed, and the outputs written, to be looked at.
TEST_F(RefineCommand, AModelThatFailsItsCheckIsWrittenWithStatus3) {
  const auto input = file("crossing.obj",
                          "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                          "v 0.1 0.1 -0.5\nv 0.4 0.4 -0.5\nv 0.25 0.25 0.5\n"
                          "g flat\nf 1 2 3\ng upright\nf 4 5 6\n");
  const auto output = path("out");
  EXPECT_EQ(run({input, "--remesh", "-o", output, "--size", "0.2"}), 3);
  const std::string error = err_.str();
  EXPECT_NE(error.find("the refined model failed its check"), std::string::npos) << error;
  EXPECT_NE(error.find("meet other than at what they share"), std::string::npos) << error;
  EXPECT_NE(out_.str().find("geometry check     0 turned, "), std::string::npos)
      << out_.str();
  for (const char* name : {"model.obj", "model.vtp", "picture.svg", "stats.json"}) {
    EXPECT_TRUE(fs::exists(fs::path{output} / name)) << name;
  }
}

// A small file of tests/tools/data.
std::string data(const std::string& name) {
  return std::string{VEMRA_TEST_DATA} + "/" + name;
}

// Every bad input or option: its exit status, one line that names the file, line or
// option, and no file or folder left behind.
TEST_F(RefineCommand, BadInputIsOneLineWithItsStatusAndNothingIsLeft) {
  struct Case {
    const char* name;
    std::string input;  // a file of tests/tools/data, or a path
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const std::string in_tree_output = "out";  // replaced by a fresh path below
  const std::vector<Case> cases{
      {"missing file", "missing.obj", {}, 2, "missing.obj: cannot open the file"},
      {"unknown format", "mesh.xyz", {}, 2, "unknown format 'xyz'"},
      {"short vertex",
       "short_vertex.obj",
       {},
       2,
       "short_vertex.obj:1: a vertex line has 2 numbers"},
      {"index out of range",
       "index_out_of_range.obj",
       {},
       2,
       "index_out_of_range.obj:4: vertex 9 is out of range"},
      {"not finite",
       "not_finite.obj",
       {},
       2,
       "not_finite.obj:1: coordinate 'inf' is not finite"},
      {"too large to measure",
       "huge_coordinate.obj",
       {},
       2,
       "huge_coordinate.obj:6: vertex 4 has the coordinate 2e+200: lengths and angles "
       "are measured in double precision, which takes coordinates under 1e75"},
      {"repeated vertex",
       "repeated_vertex.obj",
       {},
       2,
       "repeated_vertex.obj:5: the triangle of vertex 1, vertex 2 and vertex 2 has no "
       "area"},
      {"collinear",
       "collinear.obj",
       {},
       2,
       "collinear.obj:6: the triangle of vertex 1, vertex 2 and vertex 3 has no area"},
      {"repeated face",
       "repeated_face.obj",
       {},
       2,
       "repeated_face.obj:7: the face of vertex 3, vertex 2 and vertex 1 repeats the one "
       "at line 5"},
      {"non-manifold",
       "non_manifold.obj",
       {},
       2,
       "non_manifold.obj:6: the edge between vertex 1 and vertex 2 is held by more than "
       "two "
       "triangles of one surface, among them the one at line 7"},
      {"flipped",
       "flipped.obj",
       {},
       2,
       "flipped.obj:5: this triangle and the one at line 6 run the same way along the "
       "edge "
       "between vertex 2 and vertex 3"},
      {"no triangles", "no_triangles.obj", {}, 2, "no_triangles.obj: no triangles"},
      // Vertices named as the triangle names them, not as the point was first given.
      {"atom in a flat triangle",
       "atom_degenerate.ts",
       {},
       2,
       "atom_degenerate.ts:5: the triangle of vertex 1, vertex 2 and vertex 3 has no "
       "area"},
      {"joined objects",
       "joined_repeat.ts",
       {},
       2,
       "joined_repeat.ts:11: the face of vertex 1, vertex 3 and vertex 2 repeats the one "
       "at "
       "line 5"},
      {"random bytes", "random_bytes.stl", {}, 2, "random_bytes.stl:1: expected 'solid'"},
      {"truncated stl",
       "truncated.stl",
       {},
       2,
       "truncated.stl:9: the file ends inside the facet"},
      {"stl without end", "no_endsolid.stl", {}, 2, "the file ends before 'endsolid'"},
      {"ply repeated x",
       "repeated_x.ply",
       {},
       2,
       "repeated_x.ply:5: a second 'x' property"},
      {"ply list coordinate",
       "list_coordinate.ply",
       {},
       2,
       "property 'z' is a list, not a number"},
      {"ply missing z", "missing_z.ply", {}, 2, "element 'vertex': no property 'z'"},
      {"ply count", "bad_count.ply", {}, 2, "bad_count.ply:3: bad element count '3abc'"},
      {"truncated off", "truncated.off", {}, 2, "the file ends where a vertex should be"},
      {"not flat", "not_flat.obj", {"--section"}, 2, "not_flat.obj: vertex 1 has z = 1"},
      {"zero size",
       "triangle.obj",
       {"--size", "0"},
       2,
       "--size: the size must be a positive number, not 0"},
      {"size as a word",
       "triangle.obj",
       {"--size=small"},
       2,
       "--size: 'small' is not a number"},
      {"nan size",
       "triangle.obj",
       {"--size-expr", "sqrt(-1)"},
       2,
       "nan at (0.33333333333333331 0.33333333333333331 0): a size must be a positive, "
       "finite number"},
      {"infinite size",
       "triangle.obj",
       {"--size-expr", "1/0"},
       2,
       "size field: The metric gives a size of inf at ("},
      {"negative size",
       "triangle.obj",
       {"--size-expr=x - 0.5"},
       2,
       "size field: The metric gives a size of -0.16666666666666669 at ("},
      {"expression", "triangle.obj", {"--size-expr", "0.1 +* x"}, 2, "--size-expr:"},
      {"unknown variable", "triangle.obj", {"--size-expr", "0.1 + w"}, 2, "--size-expr:"},
      {"too many triangles",
       "triangle.obj",
       {"--size", "1e-6"},
       2,
       "triangles expected, more than the limit of"},
      // Standing in the plane y = 0: its area is not its shadow on z = 0.
      {"too many, upright",
       "upright_triangle.obj",
       {"--size", "1e-6"},
       2,
       "triangles expected, more than the limit of"},
      {"limit reached",
       "triangle.obj",
       {"--size-expr", "abs(x - 1/3) + abs(y - 1/3) < 0.01 ? 1 : 0.004",
        "--max-triangles", "500"},
       4,
       "over the limit of 500 (raise it with --max-triangles); nothing written"},
      {"flag with a value",
       "triangle.obj",
       {"--no-check=1"},
       2,
       "--no-check: takes no value"},
      {"unknown option", "triangle.obj", {"--fast"}, 2, "--fast: unknown option"},
      {"unknown order",
       "triangle.obj",
       {"--order", "random"},
       2,
       "--order: 'exact', 'banded' or 'parallel', not 'random'"},
      {"remesh option alone",
       "triangle.obj",
       {"--iterations", "3"},
       2,
       "--iterations: only with --remesh"},
      {"tolerance without remeshing",
       "triangle.obj",
       {"--tolerance", "0.01"},
       2,
       "--tolerance: only with --remesh"},
      {"tolerance of nothing",
       "triangle.obj",
       {"--remesh", "--tolerance", "0"},
       2,
       "--tolerance: a distance, more than 0"},
      {"tolerance under the coordinates' precision",
       "triangle.obj",
       {"--remesh", "--tolerance", "1e-16"},
       2,
       "A tolerance of 1e-16 is under what the coordinates hold: the model reaches 1 "
       "from the origin, where doubles lie 2.22e-16 apart"},
      {"gradation of 1",
       "triangle.obj",
       {"--remesh", "--gradation", "1"},
       2,
       "--gradation: a factor, more than 1"},
      {"tolerance of a section",
       "triangle.obj",
       {"--remesh", "--section", "--tolerance", "0.01"},
       2,
       "--tolerance: for 3-D models, not with --section"},
      {"distance without remeshing",
       "triangle.obj",
       {"--measure-distance"},
       2,
       "--measure-distance: only with --remesh"},
      {"feature angle",
       "triangle.obj",
       {"--remesh", "--feature-angle", "180"},
       2,
       "--feature-angle: degrees, more than 0 and less than 180"},
      {"remesh bad size",
       "triangle.obj",
       {"--remesh", "--size-expr", "x - 0.5"},
       2,
       "size field: The metric gives a size of -0.16666666666666669 at ("},
      {"remesh too many",
       "triangle.obj",
       {"--remesh", "--size", "1e-6"},
       2,
       "triangles expected, more than the limit of"},
      // The estimate at the centroid sees a size of 0.03; at x = 1/2 it is 1e-7.
      {"remesh past the limit",
       "triangle.obj",
       {"--remesh", "--size-expr", "(x-0.5)^2+1e-7", "--max-triangles", "20000"},
       4,
       "remeshing stopped holding more than 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output = path("out-" + std::string{c.name});
    std::vector<std::string> arguments{data(c.input), "-o", output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run(arguments), c.status);
    const std::string error = err_.str();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_TRUE(out_.str().empty());
    EXPECT_FALSE(fs::exists(output)) << output;
  }
}

// Output paths that cannot be used are refused before anything is refined or made.
TEST_F(RefineCommand, BadOutputIsRefusedFirst) {
  const auto input = file("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  fs::create_directories(path("folder.obj"));
  file("plain", "a file");
  // A picture named .svg that links to where the model goes.
  fs::create_symlink(path("o/model.obj"), path("to_model.svg"));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"the input", {input, "-o", input}, "is the input file"},
           {"a directory",
            {input, "-o", path("folder.obj")},
            "is a directory, not a file"},
           {"a file as folder", {input, "-o", path("plain")}, "not a folder"},
           {"under a file", {input, "-o", path("plain") + "/x.obj"}, "is not a folder"},
           {"unwritable",
            {input, "-o", "/proc/vemra/out"},
            "cannot create the folder /proc/vemra"},
           {"picture twice",
            {input, "-o", path("o"), "--picture", path("to_model.svg")},
            "is written twice"},
           // Read as a folder, an empty name wrote /model.obj and the rest.
           {"empty output", {input, "-o", ""}, "-o: an empty path"},
           {"empty output attached", {input, "--output="}, "--output: an empty path"},
           {"picture as png",
            {input, "--picture", path("p.png")},
            "--picture: '" + path("p.png") + "' does not end in .svg"},
           {"picture as a model",
            {input, "--picture", path("p.obj")},
            "does not end in .svg"},
           {"picture without a name",
            {input, "--picture", ".svg"},
            "does not end in .svg"},
           // gmsh would make no tetrahedra of a model without blocks.
           {"a gmsh script of a sheet", {input, "-o", path("s.geo")}, "has no blocks"},
           {"a gmsh script of a section",
            {"sample:section", "-o", path("t.geo")},
            "has no blocks"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.arguments), 2);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  }
  EXPECT_FALSE(fs::exists(path("o")));
  EXPECT_EQ(std::distance(fs::directory_iterator{folder_}, fs::directory_iterator{}), 4);
}

// Files that read as written: the refined model keeps their surfaces and names.
TEST_F(RefineCommand, GoodInputsKeepTheirSurfacesAndNames) {
  struct Case {
    const char* input;
    std::vector<std::string> names;  // of the written groups
    unsigned triangles;              // read
  };
  for (const auto& c :
       std::vector<Case>{{"named_groups.obj", {"west", "east"}, 4},
                         {"two_objects.ts", {"horizon", "horizon 2", "fault"}, 3},
                         {"colours.off", {"patch 0"}, 2},
                         {"signed_zero.stl", {"patch 0"}, 2}}) {
    SCOPED_TRACE(c.input);
    const auto output = path(std::string{c.input} + ".obj");
    ASSERT_EQ(run({data(c.input), "-o", output, "--size", "0.2", "--stats", "json"}), 0)
        << err_.str();
    EXPECT_NE(out_.str().find("\"triangles_before\": " + std::to_string(c.triangles)),
              std::string::npos)
        << out_.str();
    const auto back = read_soup(output);
    EXPECT_EQ(back.patch_names, c.names);
    EXPECT_GT(back.triangles.size(), c.triangles);
  }
}

// A file name may hold any bytes; the JSON summary stays JSON: valid UTF-8 as it is, any
// other byte as U+FFFD.
TEST_F(RefineCommand, TheJsonSummaryStaysJsonForAnyFileName) {
  const char* const triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const auto latin1 = file("caf\xe9.obj", triangle);
  ASSERT_EQ(run({latin1, "-o", path("a.obj"), "--size", "1", "--stats", "json"}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("caf\\ufffd.obj"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find('\xe9'), std::string::npos);
  const auto utf8 = file("caf\xc3\xa9.obj", triangle);
  ASSERT_EQ(run({utf8, "-o", path("b.obj"), "--size", "1", "--stats", "json"}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("caf\xc3\xa9.obj"), std::string::npos) << out_.str();
}

// Whether a triangle has an area is decided exactly, at any scale: near 1e-300 the cross
// product of its edges underflowed to zero and a proper triangle was refused.
TEST_F(RefineCommand, AreaIsTestedAtAnyScale) {
  const auto proper = file("tiny.obj", "v 0 0 0\nv 1e-300 0 0\nv 0 1e-300 0\nf 1 2 3\n");
  EXPECT_EQ(run({proper, "-o", path("tiny-out.obj"), "--size", "1"}), 0) << err_.str();
  const auto flat = file("flat.obj", "v 0 0 0\nv 1e-300 0 0\nv 3e-300 0 0\nf 1 2 3\n");
  EXPECT_EQ(run({flat, "-o", path("flat-out.obj"), "--size", "1"}), 2);
  EXPECT_NE(err_.str().find("has no area"), std::string::npos) << err_.str();
}

// The formats of the field: TSurf and MSH written, TSurf read back as the same
// conforming surfaces.
TEST_F(RefineCommand, TSurfAndMshOutputs) {
  const auto input = data("two_objects.ts");
  ASSERT_EQ(run({input, "-o", path("out.ts"), "--size", "0.2", "--stats", "json"}), 0)
      << err_.str();
  const auto written = read_soup(path("out.ts"));
  EXPECT_EQ(written.patch_names,
            (std::vector<std::string>{"horizon", "horizon 2", "fault"}));
  ASSERT_EQ(run({path("out.ts"), "-o", path("again.obj"), "--size", "0.2"}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("surfaces, lines    3, 5"), std::string::npos) << out_.str();
  ASSERT_EQ(run({input, "-o", path("out.msh"), "--size", "0.2"}), 0) << err_.str();
  std::ifstream msh{path("out.msh")};
  std::string first, version;
  std::getline(msh, first);
  std::getline(msh, version);
  EXPECT_EQ(first, "$MeshFormat");
  EXPECT_EQ(version, "4.1 0 8");
}

// Names a format cannot hold as written are refused before the work, and nothing is
// written: gmsh ends a physical name at a '"' and refuses a whole file for a name of more
// than 252 bytes; a TSurf header's "name:layer }" closes the header.
TEST_F(RefineCommand, NamesAFormatCannotHoldAreRefusedFirst) {
  struct Case {
    std::string extension, name, message;
  };
  for (const auto& c : std::vector<Case>{
           {".msh", "a\"b", "gmsh would not read it as written"},
           {".msh", std::string(253, 'n'), "gmsh would not read it as written"},
           {".ts", "layer }", "would not read back as it"},
           {".ts", "} layer", "would not read back as it"}}) {
    SCOPED_TRACE(c.extension + " " + c.name.substr(0, 10));
    const auto input =
        file("named.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng " + c.name + "\nf 1 2 3\n");
    const auto output = path("named" + c.extension);
    EXPECT_EQ(run({input, "-o", output, "--size", "0.1"}), 2);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(output));
  }
  for (const auto& [extension, name] : std::vector<std::pair<std::string, std::string>>{
           {".msh", std::string(252, 'n')}, {".ts", "layer {1}"}}) {
    const auto input =
        file("named.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng " + name + "\nf 1 2 3\n");
    EXPECT_EQ(run({input, "-o", path("good" + extension), "--size", "0.1"}), 0)
        << err_.str();
    // (No reader of ours for MSH: gmsh reads such names in the clients' test.)
    if (extension == ".ts") {
      EXPECT_EQ(read_soup(path("good" + extension)).patch_names,
                (std::vector<std::string>{name}));
    }
  }
}

// Each triangle of a soup as its three points' coordinates, from its lowest corner on
// (the orientation kept), sorted: the model whatever the numbering of its points.
std::vector<std::array<std::array<double, 3>, 3>> triangles_by_place(const Soup& soup) {
  std::vector<std::array<std::array<double, 3>, 3>> triangles;
  for (const auto& t : soup.triangles) {
    std::array<std::array<double, 3>, 3> corners{};
    for (int i = 0; i < 3; ++i) corners[i] = soup.points[t[i]].values();
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                corners.end());
    triangles.push_back(corners);
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

// What the tool writes as OBJ and as TSurf reads back as the same model: the same points
// to the bit, triangles, surfaces and names, and a surface touching itself tied there
// (as many points as the model has), over samples, files and a remeshing.
TEST_F(RefineCommand, TextFormatsReadBackAsTheModel) {
  file("bowtie.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\ng bowtie\nf 1 2 3\nf 1 4 5\n");
  const std::vector<std::vector<std::string>> runs{
      {"sample:layers", "--size", "0.1"},
      {"sample:section", "--section"},
      {data("named_groups.obj"), "--size", "0.05"},
      {data("two_objects.ts"), "--size", "0.2"},
      {path("bowtie.obj"), "--size", "0.3"},
      {data("named_groups.obj"), "--remesh", "--size", "0.05"}};
  for (const auto& options : runs) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    std::vector<Soup> back;
    for (const char* name : {"back.obj", "back.ts"}) {
      std::vector<std::string> arguments{options[0], "-o", path(name)};
      arguments.insert(arguments.end(), options.begin() + 1, options.end());
      ASSERT_EQ(run(arguments), 0) << err_.str();
      back.push_back(read_soup(path(name)));
    }
    EXPECT_EQ(back[0].patch_names, back[1].patch_names);
    EXPECT_EQ(back[0].points.size(), back[1].points.size());
    EXPECT_EQ(triangles_by_place(back[0]), triangles_by_place(back[1]));
    // Every point once: no two at one place.
    std::vector<std::array<double, 3>> places;
    for (const auto& point : back[1].points) places.push_back(point.values());
    std::sort(places.begin(), places.end());
    EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end());
  }
}

// A surface that touches itself at a point is one surface with one vertex there: written
// as TSurf, the second fan's vertex is an atom of the first and reads back as the same.
TEST_F(RefineCommand, TSurfKeepsWhereASurfaceTouchesItself) {
  const auto input = file("bowtie.obj",
                          "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\n"
                          "g bowtie\nf 1 2 3\nf 1 4 5\n");
  ASSERT_EQ(run({input, "-o", path("bowtie.ts"), "--size", "10"}), 0) << err_.str();
  const auto back = read_soup(path("bowtie.ts"));
  EXPECT_EQ(back.points.size(), 5u);
  EXPECT_EQ(back.triangles.size(), 2u);
  EXPECT_EQ(back.patch_names, (std::vector<std::string>{"bowtie"}));
}

// The appended arrays of a VTP file by name ("" for the points), each as its bytes: raw,
// or zlib blocks inflated. Each is found as a reader finds it, at its `offset` attribute
// from the first byte after the '_'; nothing of the layout is assumed.
std::map<std::string, std::string> appended_arrays(const std::string& path) {
  std::ifstream file{path, std::ios::binary};
  const std::string text{std::istreambuf_iterator<char>{file}, {}};
  const bool compressed = text.find("vtkZLibDataCompressor") != std::string::npos;
  const std::string start = "<AppendedData encoding=\"raw\">\n_";
  const std::size_t base = text.find(start);
  if (base == std::string::npos) return {};
  const std::string xml = text.substr(0, base);
  std::map<std::string, std::string> arrays;
  const auto attribute = [](const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return std::string{};
    const std::size_t from = at + name.size() + 3;
    return element.substr(from, element.find('"', from) - from);
  };
  for (std::size_t at = xml.find("<DataArray"); at != std::string::npos;
       at = xml.find("<DataArray", at + 1)) {
    const std::string element = xml.substr(at, xml.find('>', at) - at);
    std::size_t read = base + start.size() + std::stoull(attribute(element, "offset"));
    const auto word = [&text, &read] {
      std::uint64_t value = 0;
      if (read + 8 > text.size())
        ADD_FAILURE() << "an offset past the end";
      else
        std::memcpy(&value, text.data() + read, 8);
      read += 8;
      return value;
    };
    std::string bytes;
    if (!compressed) {
      const std::uint64_t size = word();
      bytes = text.substr(std::min<std::size_t>(read, text.size()), size);
    } else {
      const std::uint64_t blocks = word(), block = word(), last = word();
      std::vector<std::uint64_t> sizes;
      for (std::uint64_t b = 0; b < blocks; ++b) sizes.push_back(word());
      for (std::uint64_t b = 0; b < blocks && read < text.size(); ++b) {
        std::string out(b + 1 == blocks ? last : block, '\0');
        uLongf size = out.size();
        EXPECT_EQ(
            uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(text.data() + read), sizes[b]),
            Z_OK);
        read += sizes[b];
        bytes += out.substr(0, size);
      }
    }
    arrays[attribute(element, "Name")] = bytes;
  }
  return arrays;
}

TEST_F(RefineCommand, CompressedVtpHoldsTheSameArrays) {
  const auto input = data("named_groups.obj");
  ASSERT_EQ(run({input, "-o", path("raw.vtp"), "--size", "0.005"}), 0) << err_.str();
  ASSERT_EQ(run({input, "-o", path("zlib.vtp"), "--size", "0.005", "--compress"}), 0)
      << err_.str();
  const auto raw = appended_arrays(path("raw.vtp"));
  ASSERT_EQ(raw.size(), 5u);
  EXPECT_GT(raw.at("").size(), std::size_t{1} << 20);  // the points span several blocks
  // Every array as long as the model says: three coordinates a point; three indices, one
  // offset, one surface and one origin a triangle, 32-bit each at this size.
  const std::size_t triangles = raw.at("offsets").size() / 4;
  EXPECT_GT(triangles, 0u);
  EXPECT_EQ(raw.at("connectivity").size(), 3 * 4 * triangles);
  EXPECT_EQ(raw.at("surface").size(), 4 * triangles);
  EXPECT_EQ(raw.at("origin").size(), 4 * triangles);
  EXPECT_EQ(raw.at("").size() % 24, 0u);
  EXPECT_EQ(appended_arrays(path("zlib.vtp")), raw);
}

// The VTP's origin of a triangle is the input file's number of the triangle it lies in,
// counted from 0 in the file's order, as Python's: whatever the order of the groups, and
// with a dropped triangle keeping its number.
TEST_F(RefineCommand, VtpOriginsAreTheFilesTriangleNumbers) {
  const auto input =
      file("interleaved.obj",
           "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0 0\n"
           "g east\nf 2 5 6\ng west\nf 1 2 3\nf 1 2 7\ng east\nf 2 6 3\n"
           "g west\nf 1 3 4\n");
  ASSERT_EQ(run({input, "-o", path("model.vtp"), "--size", "10", "--drop-degenerate"}), 0)
      << err_.str();
  const auto arrays = appended_arrays(path("model.vtp"));
  const std::string& bytes = arrays.at("origin");
  std::vector<std::uint32_t> origin(bytes.size() / 4);
  std::memcpy(origin.data(), bytes.data(), bytes.size());
  // Surface "east" first (its group comes first), then "west".
  EXPECT_EQ(origin, (std::vector<std::uint32_t>{0, 3, 1, 4}));
}

// A stop by the triangle limit or a failure leaves an earlier output as it was.
TEST_F(RefineCommand, AFailedRunLeavesTheEarlierOutput) {
  const auto input = data("triangle.obj");
  const auto output = path("kept");
  ASSERT_EQ(run({input, "-o", output, "--size", "0.2"}), 0) << err_.str();
  std::ifstream before_file{output + "/model.obj"};
  const std::string before{std::istreambuf_iterator<char>{before_file}, {}};
  EXPECT_EQ(run({input, "-o", output, "--size-expr", "x - 0.5"}), 2);
  std::ifstream after_file{output + "/model.obj"};
  const std::string after{std::istreambuf_iterator<char>{after_file}, {}};
  EXPECT_EQ(before, after);
  EXPECT_EQ(std::distance(fs::directory_iterator{output}, fs::directory_iterator{}), 4);
}

}  // namespace
}  // namespace vemra::tool

namespace vemra::tool {
namespace {

// Each block's boundary surfaces, by name, in order.
std::set<std::set<std::string>> block_boundaries(const karvel::BRep& model) {
  std::set<std::set<std::string>> blocks;
  for (const auto& block : model.blocks()) {
    std::set<std::string> names;
    for (const auto& surface : model.boundaries(block.id())) {
      names.insert(model.surface(surface.id).name());
    }
    blocks.insert(names);
  }
  return blocks;
}

// The layered sample written to OBJ and read back has its blocks again, bounded by the
// same surfaces: the file keeps only the surfaces, the blocks are found between them.
TEST_F(RefineCommand, BlocksComeBackFromTheSurfacesOfAFile) {
  const auto sample = layers_sample();
  ASSERT_EQ(sample.model.nb_blocks(), 4u);
  ASSERT_EQ(run({"sample:layers", "-o", path("layers.obj"), "--size", "1"}), 0);
  const auto soup = read_soup(path("layers.obj"));
  auto model = karvel::brep_from_patches(soup.points, soup.triangles, soup.patches);
  // The surfaces are the patches in increasing order, named as the file's groups.
  karvel::BRepBuilder builder{model};
  std::size_t rank = 0;
  for (const auto& surface : model.surfaces()) {
    builder.set_name(surface.component_id(), soup.patch_names.at(rank++));
  }
  EXPECT_EQ(block_boundaries(model), block_boundaries(sample.model));
}

}  // namespace
}  // namespace vemra::tool
