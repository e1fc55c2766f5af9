#pragma once

#include <optional>
#include <string>
#include <vector>

#include <vemra/io/errors.h>
#include <vemra/refine.h>

namespace vemra::tool {

struct Options {
  std::string input = "sample:layers";
  std::string output = "vemra-out";
  std::optional<double> size;
  std::optional<std::string> size_expression;
  bool section = false;
  std::optional<unsigned> threads;
  bool json = false;
  std::optional<std::string> picture;
  bool check = true;
  // No progress line on a terminal.
  bool quiet = false;
  bool help = false;
  bool version = false;
  // Drop zero-area triangles and repeated faces instead of refusing the file.
  bool drop_degenerate = false;
  // zlib-compressed VTP.
  bool compress = false;
  SplitOrder order = RefineOptions{}.order;
  // Remesh to the size instead of refining: finer and coarser, triangles near
  // equilateral.
  bool remesh = false;
  int iterations = 5;
  double feature_angle = 40;
  // Remeshing: a distance and a factor, 0 for off.
  double tolerance = 0;
  double gradation = 0;
  // How far the remeshed surfaces lie from the input, both ways, in the summary.
  bool measure_distance = false;
  // Refuse a refinement estimated, or found, to make more triangles; unset: what fits in
  // half of the machine's memory.
  std::optional<double> max_triangles;
};

// Throws io::InputError naming the option for anything it cannot use.
Options parse_options(const std::vector<std::string>& arguments);

extern const char* const usage;
extern const char* const version_text;

}  // namespace vemra::tool
