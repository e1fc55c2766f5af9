/*
 * Turns the command-line words into Options, checking each value as it is read and throwing
 * InputError, naming the option, for anything it cannot use. Each word is matched against the
 * known options in turn. A value comes either attached after '=' to a word starting with '--', or
 * as the next word. After the loop, combinations are checked: --size together with --size-expr,
 * options that need --remesh given without it, and --tolerance or --gradation with --section. The
 * usage and version texts printed for --help and --version are defined here too.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <optional>

#include <vemra/io/errors.h>
#include <vemra/io/number_text.h>

namespace vemra::tool {

using namespace io;  // the tool speaks in the formats' terms

const char* const usage =
    "usage: vemra-refine [INPUT] [-o OUTPUT] [--size H | --size-expr EXPR] [--section]\n"
    "                    [--threads N] [--stats json] [--picture FILE.svg] [--no-check]\n"
    "                    [--drop-degenerate] [--max-triangles N] [--compress] "
    "[--version]\n"
    "                    [--order exact|banded|parallel] [--quiet]\n"
    "                    [--remesh [--iterations N] [--feature-angle DEGREES]\n"
    "                     [--tolerance D] [--gradation G] [--measure-distance]]\n"
    "  INPUT   a mesh file (.obj, .off, .ply, .stl, .ts) or sample:layers (default) or\n"
    "          sample:section\n"
    "  -o      an output folder (default vemra-out: model.obj, model.vtp, picture.svg,\n"
    "          stats.json), a single .obj, .vtp, .ts (TSurf) or .msh (gmsh 4.1) file, "
    "or\n"
    "          a .geo gmsh script with its .msh beside it (gmsh x.geo -3: tetrahedra)\n"
    "  --drop-degenerate  drop zero-area triangles and repeated faces (refused "
    "otherwise)\n"
    "  --quiet  no progress line (drawn on a terminal once a run takes a second)\n"
    "  --max-triangles N  refuse a refinement to more triangles (default: what fits in\n"
    "          half of this machine's memory)\n"
    "  --order  parallel (default: every core, the same result on any number of\n"
    "          threads), banded (one core) or exact (the reference order)\n"
    "  --remesh  remesh to the size instead of refining: edges about H long, coarser\n"
    "          where the input is finer, triangles near equilateral; lines and corners\n"
    "          kept, edges of a surface sharper than --feature-angle (default 40) kept "
    "as\n"
    "          creases (not a scan's noise, which reaches across less than H);\n"
    "          --iterations rounds (default 5); --measure-distance: how far\n"
    "          the output lies from the input and the input from it (max and mean)\n"
    "  --tolerance D  remeshing: smaller sizes where the input bends, to keep the\n"
    "          output within about D of it\n"
    "  --gradation G  remeshing: neighbouring sizes differ by at most a factor G (> 1)\n"
    "          per their length, the size's own included\n"
    "Options that take a value also take it as --option=VALUE.\n"
    "Exit status: 0 done; 2 bad input or options (nothing written); 3 the refined model\n"
    "failed its check or the size bound; 4 stopped at --max-triangles (nothing "
    "written);\n"
    "5 out of memory (nothing written).\n";

const char* const version_text = "vemra-refine 0.1.0\n";

namespace {

// The whole text must be a number. from_chars skips no whitespace and takes no leading '+'. It
// does accept inf and nan, and each caller's range test refuses those.
double parse_number(const std::string& option, const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // A text with characters left over fails here, so '2x' is refused rather than read as 2; an
  // empty text fails with an error code.
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    throw InputError{option + ": '" + text + "' is not a number"};
  }
  return value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
  Options options;
  bool has_input = false;
  // Only the last such option is kept. It is checked after the loop, so --remesh may come before
  // or after it.
  std::string remesh_only;  // an option that means something only with --remesh
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // --option=value stands for --option value.
    std::string argument = arguments[i];
    std::optional<std::string> attached;
    // Only words starting with '--' are split, at the first '='. '--size=0.5' becomes '--size'
    // with '0.5' attached, while '-o=x' stays whole and is refused as an unknown option.
    if (const auto equals = argument.find('=');
        argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = argument.substr(equals + 1);
      argument.resize(equals);
    }
    bool used_attached = false;
    // Each option that needs a value calls this exactly once. An attached value is taken and
    // marked used; otherwise the next word is consumed by advancing i, so the loop does not see it
    // again as an argument.
    const auto value = [&]() -> std::string {
      if (attached) {
        used_attached = true;
        return *attached;
      }
      // An option given as the last word with no '=' value has nothing to take.
      if (i + 1 >= arguments.size()) throw InputError{argument + ": a value is missing"};
      return arguments[++i];
    };
    if (argument == "-o" || argument == "--output") {
      options.output = value();
      // Empty, folder mode would write /model.obj and the rest at the root.
      if (options.output.empty()) throw InputError{argument + ": an empty path"};
    } else if (argument == "--size") {
      options.size = parse_number(argument, value());
      // The negated test also refuses NaN, because every comparison with NaN is false.
      if (!(std::isfinite(*options.size) && *options.size > 0)) {
        throw InputError{"--size: the size must be a positive number, not " +
                         number_text(*options.size)};
      }
    } else if (argument == "--size-expr") {
      options.size_expression = value();
    } else if (argument == "--section") {
      options.section = true;
    } else if (argument == "--threads") {
      const double threads = parse_number(argument, value());
      // The count is parsed as a double, so the range and whole-number tests also cover text too
      // large for unsigned: 2.5, 0 and 1e10 are all refused.
      if (!(threads >= 1 && threads <= 1024) || threads != std::floor(threads)) {
        throw InputError{"--threads: expected a whole number from 1 to 1024"};
      }
      options.threads = static_cast<unsigned>(threads);
    } else if (argument == "--stats") {
      // value() is called even when the check fails, so '--stats=json' counts as using its
      // attached value.
      if (value() != "json") throw InputError{"--stats: the only format is 'json'"};
      options.json = true;
    } else if (argument == "--picture") {
      options.picture = value();
      // The picture is SVG only: any other name would get SVG under a name that says
      // otherwise, or, as a model's extension, a model.
      if (options.picture->size() < 5 ||
          options.picture->compare(options.picture->size() - 4, 4, ".svg") != 0) {
        throw InputError{"--picture: '" + *options.picture +
                         "' does not end in .svg, the only picture format"};
      }
    } else if (argument == "--no-check") {
      options.check = false;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "--drop-degenerate") {
      options.drop_degenerate = true;
    } else if (argument == "--compress") {
      options.compress = true;
    } else if (argument == "--remesh") {
      options.remesh = true;
    } else if (argument == "--iterations") {
      const double rounds = parse_number(argument, value());
      // Written as one negated test so that NaN fails as well; 100.5 fails the whole-number part.
      if (!(rounds >= 1 && rounds <= 100 && rounds == std::floor(rounds))) {
        throw InputError{"--iterations: a whole number from 1 to 100"};
      }
      options.iterations = static_cast<int>(rounds);
      remesh_only = argument;
    } else if (argument == "--feature-angle") {
      const double angle = parse_number(argument, value());
      // NaN and both infinities fail this test, because the angle must lie strictly between 0 and
      // 180.
      if (!(angle > 0 && angle < 180)) {
        throw InputError{"--feature-angle: degrees, more than 0 and less than 180"};
      }
      options.feature_angle = angle;
      remesh_only = argument;
    } else if (argument == "--tolerance") {
      const double tolerance = parse_number(argument, value());
      if (!(tolerance > 0 && std::isfinite(tolerance))) {
        throw InputError{"--tolerance: a distance, more than 0"};
      }
      options.tolerance = tolerance;
      remesh_only = argument;
    } else if (argument == "--gradation") {
      const double gradation = parse_number(argument, value());
      if (!(gradation > 1 && std::isfinite(gradation))) {
        throw InputError{"--gradation: a factor, more than 1"};
      }
      options.gradation = gradation;
      remesh_only = argument;
    } else if (argument == "--measure-distance") {
      options.measure_distance = true;
      remesh_only = argument;
    } else if (argument == "--order") {
      const auto order = value();
      // An unknown name comes back empty and is refused with the three accepted names.
      const auto named = split_order_named(order);
      if (!named) {
        throw InputError{"--order: 'exact', 'banded' or 'parallel', not '" + order + "'"};
      }
      options.order = *named;
    } else if (argument == "--max-triangles") {
      const double limit = parse_number(argument, value());
      // The limit is kept as a double, which holds every whole number up to 1e15 exactly.
      if (!(limit >= 1 && limit <= 1e15) || limit != std::floor(limit)) {
        throw InputError{"--max-triangles: expected a whole number from 1 to 1e15"};
      }
      options.max_triangles = limit;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (!argument.empty() && argument[0] == '-') {
      throw InputError{argument + ": unknown option"};
    } else if (has_input) {
      throw InputError{argument + ": only one input is taken"};
    } else {
      options.input = argument;
      has_input = true;
    }
    // A flag that takes no value but was given one, such as '--quiet=1', is refused here, after
    // its branch has run.
    if (attached && !used_attached) throw InputError{argument + ": takes no value"};
  }
  // An optional is set only when its option was given, so this fires only when both were passed.
  if (options.size && options.size_expression) {
    throw InputError{"--size and --size-expr: give one of them"};
  }
  if (!remesh_only.empty() && !options.remesh) {
    throw InputError{remesh_only + ": only with --remesh"};
  }
  // Tolerance and gradation stay 0 unless given, and their checks require more than 0 and more
  // than 1. A positive value therefore means the option was passed; tolerance is named first when
  // both were.
  if (options.section && (options.tolerance > 0 || options.gradation > 0)) {
    throw InputError{std::string{options.tolerance > 0 ? "--tolerance" : "--gradation"} +
                     ": for 3-D models, not with --section"};
  }
  return options;
}

}  // namespace vemra::tool
