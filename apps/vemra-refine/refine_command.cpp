// read (file or sample) -> check the soup (degenerate and repeated faces) -> model ->
// size field (a bad size anywhere is exit 2) -> output paths checked -> estimate
// against --max-triangles -> the picture's left side -> refine in place (progress line,
// limit) -> measure -> write every output all or nothing, the model check beside the
// writers -> summary.

#include "refine_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include <karvel/basic/exception.h>
#include <karvel/model/checker.h>
#include <karvel/model/from_patches.h>
#include <vemra/geometric_check.h>
#include <vemra/mesh_to_size.h>
#include <vemra/remeshing/model_kind.h>

#include <vemra/io/errors.h>
#include <vemra/io/mesh_readers.h>
#include <vemra/io/number_text.h>
#include <vemra/io/output_files.h>
#include <vemra/io/size_fields.h>
#include <vemra/io/soup_check.h>
#include <vemra/io/write_model.h>
#include <vemra/measures.h>
#include "options.h"
#include "progress_line.h"
#include "samples.h"
#include "svg_picture.h"

namespace vemra::tool {

using namespace io;  // the tool speaks in the formats' terms
namespace {

template <typename Model>
using Kind = ModelKind<Model>;

class Stopwatch {
 public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    start_ = now;
    return seconds;
  }

 private:
  std::chrono::steady_clock::time_point start_{std::chrono::steady_clock::now()};
};

template <typename Model>
struct Input {
  Model model;
  std::unique_ptr<Metric<Kind<Model>::dimension>> sample_size;
  std::string sample_size_description;
  Dropped dropped;
  // Per surface, in the model's order, the input file's number of each of its triangles;
  // empty for a sample, whose triangles are numbered surface after surface.
  std::vector<std::vector<index_t>> file_triangles;
};

// The patch values that triangles carry, increasing: the model has a surface for each.
std::vector<index_t> patch_values(const Soup& soup) {
  std::vector<index_t> values = soup.patches;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The file's number of each triangle of each surface: a surface per patch value, in
// increasing order, its triangles in the file's order.
std::vector<std::vector<index_t>> file_triangles(const Soup& soup,
                                                 const Dropped& dropped) {
  const std::vector<index_t> values = patch_values(soup);
  std::vector<std::vector<index_t>> numbers(values.size());
  for (index_t t = 0; t < soup.triangles.size(); ++t) {
    const auto rank =
        std::lower_bound(values.begin(), values.end(), soup.patches[t]) - values.begin();
    numbers[rank].push_back(dropped.file_numbers.empty() ? t : dropped.file_numbers[t]);
  }
  return numbers;
}

// The triangles of a model numbered surface after surface: a sample's input numbers.
template <typename Model>
std::vector<std::vector<index_t>> model_triangles(const Model& model) {
  std::vector<std::vector<index_t>> numbers;
  index_t next = 0;
  for (const auto& surface : model.surfaces()) {
    auto& surface_numbers = numbers.emplace_back(surface.get_mesh().nb_polygons());
    for (auto& number : surface_numbers) number = next++;
  }
  return numbers;
}

// Each surface's origins (its input triangles, counted in the surface) as input numbers.
// The model's surfaces are the input's, in its order.
template <typename Model>
Origins numbered_origins(const Origins& in_surfaces, const Model& model,
                         const std::vector<std::vector<index_t>>& input_numbers) {
  Origins numbered;
  std::size_t s = 0;
  for (const auto& surface : model.surfaces()) {
    const auto& numbers = input_numbers.at(s++);
    const auto found = in_surfaces.find(surface.id());
    if (found == in_surfaces.end()) continue;
    auto& origins = numbered[surface.id()];
    origins.reserve(found->second.size());
    for (const index_t t : found->second) {
      origins.push_back(t < numbers.size() ? numbers[t] : karvel::NO_ID);
    }
  }
  return numbered;
}

// The surfaces of a file's model are named after its groups, where it has them: the
// model has a surface per patch value that triangles carry, in increasing order.
template <typename Model, typename Builder>
Model named(Model model, const Soup& soup) {
  const std::vector<index_t> values = patch_values(soup);
  Builder builder{model};
  std::size_t next = 0;
  for (const auto& surface : model.surfaces()) {
    const index_t patch = values.at(next++);
    if (patch < soup.patch_names.size() && !soup.patch_names[patch].empty()) {
      builder.set_name(surface.component_id(), soup.patch_names[patch]);
    }
  }
  return model;
}

// The model of a checked soup; a decomposition that cannot form surfaces is an
// InputError in the file's terms.
template <typename Model, typename Builder, typename Build>
Input<Model> model_input(const Soup& soup, const Dropped& dropped, const Build& build) {
  try {
    return {named<Model, Builder>(build(), soup), nullptr, "", dropped,
            file_triangles(soup, dropped)};
  } catch (const karvel::PatchTopologyError& error) {
    throw InputError{topology_message(soup, error)};
  } catch (const karvel::KarvelException& error) {
    throw InputError{soup.name + ": " + error.what()};
  }
}

Input<karvel::BRep> brep_input(const Soup& soup, const Dropped& dropped) {
  return model_input<karvel::BRep, karvel::BRepBuilder>(soup, dropped, [&soup] {
    return karvel::brep_from_patches(soup.points, soup.triangles, soup.patches);
  });
}

Input<karvel::Section> section_input(const Soup& soup, const Dropped& dropped) {
  std::vector<Point<2>> points;
  points.reserve(soup.points.size());
  for (index_t v = 0; v < soup.points.size(); ++v) {
    if (soup.points[v].value(2) != 0) {
      throw InputError{soup.name + ": " + soup.point_name(v) +
                       " has z = " + number_text(soup.points[v].value(2)) +
                       "; --section takes a model in the plane z = 0"};
    }
    points.push_back(Point<2>{{soup.points[v].value(0), soup.points[v].value(1)}});
  }
  return model_input<karvel::Section, karvel::SectionBuilder>(soup, dropped, [&] {
    return karvel::section_from_patches(points, soup.triangles, soup.patches);
  });
}

template <typename Model>
double bounding_box_diagonal(const Model& model) {
  constexpr index_t D = Kind<Model>::dimension;
  std::array<double, D> low, high;
  low.fill(1e300);
  high.fill(-1e300);
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      for (index_t axis = 0; axis < D; ++axis) {
        low[axis] = std::min(low[axis], mesh.point(v).value(axis));
        high[axis] = std::max(high[axis], mesh.point(v).value(axis));
      }
    }
  }
  double sum = 0;
  for (index_t axis = 0; axis < D; ++axis) {
    if (high[axis] >= low[axis])
      sum += (high[axis] - low[axis]) * (high[axis] - low[axis]);
  }
  return std::sqrt(sum);
}

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned lead = byte(i);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// A JSON string: a byte that is no part of valid UTF-8 (a file name may hold any) becomes
// U+FFFD, so that the document stays JSON.
std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = utf8_length(text, i);
    if (length == 0) {
      quoted += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      quoted.append(text, i, length);
      i += length;
      continue;
    }
    if (c == '"' || c == '\\') quoted += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
    ++i;
  }
  return quoted + "\"";
}

struct Summary {
  std::string input;
  std::string size;
  std::string order;
  bool remeshed{false};
  std::string remesh_settings;
  Shape shape_before, shape_after;  // remeshing only
  MeshFigures before, after;
  Dropped dropped;
  double estimate;
  double max_edge_ratio;
  double read, refine, check, write;
  double fill, loop, clean;       // the refinement's own phases, within `refine`
  double lines, surfaces;         // the remeshing's, within `refine`
  std::size_t remeshed_whole{0};  // surfaces whose pieces clashed
  std::vector<std::string> problems;
  bool checked;
  GeometryReport geometry;  // remeshing only, when checked
  // Remeshing with a tolerance: it, whether the output ends within, and how many times
  // the surfaces were remeshed again to keep it.
  double tolerance{0};
  bool tolerance_met{true};
  std::size_t tolerance_rounds{0};
  std::optional<SurfaceDistance> distance;  // remeshing with --measure-distance
  double distance_seconds{0};
};

// A JSON number, or null where there is none (NaN and the infinities are not JSON).
std::string json_number(double value) {
  return std::isfinite(value) ? number_text(value) : "null";
}

std::string spread_json(const Spread& spread) {
  return "{\"min\": " + json_number(spread.smallest) +
         ", \"q01\": " + json_number(spread.q01) +
         ", \"median\": " + json_number(spread.median) + "}";
}

std::string summary_json(const Summary& s) {
  std::ostringstream json;
  json << "{\"input\": " << json_string(s.input) << ", \"size\": " << json_string(s.size);
  if (s.remeshed) {
    json << ", \"mode\": \"remesh\", \"remesh\": " << json_string(s.remesh_settings)
         << ", \"smallest_angle\": {\"before\": "
         << spread_json(s.shape_before.smallest_angle)
         << ", \"after\": " << spread_json(s.shape_after.smallest_angle) << "}"
         << ", \"largest_angle\": {\"before\": "
         << json_number(s.shape_before.largest_angle)
         << ", \"after\": " << json_number(s.shape_after.largest_angle) << "}"
         << ", \"edge_over_size\": {\"before\": " << spread_json(s.shape_before.lengths)
         << ", \"after\": " << spread_json(s.shape_after.lengths) << "}"
         << ", \"surfaces_remeshed_whole\": " << s.remeshed_whole;
    if (s.tolerance > 0) {
      json << ", \"tolerance\": {\"value\": " << json_number(s.tolerance)
           << ", \"met\": " << (s.tolerance_met ? "true" : "false")
           << ", \"remeshed_again\": " << s.tolerance_rounds << "}";
    }
    if (s.distance) {
      const auto one_way = [](const OneWayDistance& d) {
        return "{\"max\": " + json_number(d.max) + ", \"mean\": " + json_number(d.mean) +
               "}";
      };
      json << ", \"distance\": {\"output_to_input\": "
           << one_way(s.distance->output_to_input)
           << ", \"input_to_output\": " << one_way(s.distance->input_to_output) << "}";
    }
    if (s.checked) {
      json << ", \"geometry\": {\"flat\": " << s.geometry.degenerate
           << ", \"turned\": " << s.geometry.turned
           << ", \"crossing_pairs\": " << s.geometry.crossing_pairs << "}";
    }
  } else {
    json << ", \"mode\": \"refine\", \"order\": " << json_string(s.order)
         << ", \"splits\": " << s.after.model_vertices - s.before.model_vertices
         << ", \"max_edge_ratio\": " << json_number(s.max_edge_ratio);
  }
  json << ", \"surfaces\": " << s.after.surfaces << ", \"lines\": " << s.after.lines
       << ", \"triangles_before\": " << s.before.triangles
       << ", \"triangles_after\": " << s.after.triangles
       << ", \"triangles_estimated\": " << json_number(std::round(s.estimate))
       << ", \"dropped_zero_area\": " << s.dropped.zero_area
       << ", \"dropped_repeated\": " << s.dropped.repeated
       << ", \"seconds\": {\"read\": " << json_number(s.read);
  if (s.remeshed) {
    json << ", \"remesh\": " << json_number(s.refine)
         << ", \"lines\": " << json_number(s.lines)
         << ", \"surfaces\": " << json_number(s.surfaces);
  } else {
    json << ", \"refine\": " << json_number(s.refine)
         << ", \"fill\": " << json_number(s.fill) << ", \"loop\": " << json_number(s.loop)
         << ", \"clean\": " << json_number(s.clean);
  }
  json << ", \"check\": " << json_number(s.check)
       << ", \"write\": " << json_number(s.write) << "}"
       << ", \"min_angle_before\": " << json_number(s.before.min_angle)
       << ", \"min_angle_after\": " << json_number(s.after.min_angle) << ", \"check\": ";
  if (!s.checked) {
    json << "\"skipped\"";
  } else if (s.problems.empty()) {
    json << "\"ok\"";
  } else {
    json << "[";
    for (std::size_t i = 0; i < s.problems.size(); ++i) {
      json << (i ? ", " : "") << json_string(s.problems[i]);
    }
    json << "]";
  }
  json << "}\n";
  return json.str();
}

// Fixed decimals for the table; "none" where there is no value.
std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "none";
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Three significant digits, for lengths of any scale.
std::string significant(double value) {
  if (!std::isfinite(value)) return "none";
  char text[64];
  std::snprintf(text, sizeof(text), "%.3g", value);
  return text;
}

std::string spread_text(const Spread& spread, int decimals) {
  return fixed(spread.smallest, decimals) + " / " + fixed(spread.q01, decimals) + " / " +
         fixed(spread.median, decimals);
}

std::string summary_table(const Summary& s) {
  std::ostringstream table;
  table << "input              " << s.input << "\n"
        << "size               " << s.size << "\n";
  if (s.remeshed) {
    table << "mode               remesh (" << s.remesh_settings << ")\n";
  } else {
    table << "split order        " << s.order << "\n";
  }
  table << "surfaces, lines    " << s.after.surfaces << ", " << s.after.lines << "\n"
        << "triangles          " << s.before.triangles << " -> " << s.after.triangles
        << " (estimated " << fixed(s.estimate, 0) << ")\n";
  if (s.dropped.zero_area + s.dropped.repeated > 0) {
    table << "dropped            " << s.dropped.zero_area << " zero-area triangles, "
          << s.dropped.repeated << " repeated faces\n";
  }
  if (s.remeshed) {
    table << "smallest angle     " << spread_text(s.shape_before.smallest_angle, 2)
          << " -> " << spread_text(s.shape_after.smallest_angle, 2)
          << " degrees (each triangle's: min / 1 % / median)\n"
          << "largest angle      " << fixed(s.shape_before.largest_angle, 2) << " -> "
          << fixed(s.shape_after.largest_angle, 2) << " degrees\n"
          << "edge/size          " << spread_text(s.shape_before.lengths, 3) << " -> "
          << spread_text(s.shape_after.lengths, 3) << "\n";
    if (s.distance) {
      const auto one_way = [](const OneWayDistance& d) {
        return "max " + significant(d.max) + ", mean " + significant(d.mean);
      };
      table << "distance           output to input "
            << one_way(s.distance->output_to_input) << "; input to output "
            << one_way(s.distance->input_to_output) << " ("
            << fixed(s.distance_seconds, 3) << " s)\n";
    }
    table << "seconds            read " << fixed(s.read, 3) << ", remesh "
          << fixed(s.refine, 3) << " (lines " << fixed(s.lines, 3) << ", surfaces "
          << fixed(s.surfaces, 3) << ")";
  } else {
    table << "splits             " << s.after.model_vertices - s.before.model_vertices
          << "\n"
          << "smallest angle     " << fixed(s.before.min_angle, 2) << " -> "
          << fixed(s.after.min_angle, 2) << " degrees\n"
          << "largest edge/size  " << fixed(s.max_edge_ratio, 3)
          << " (longest edge / twice the size at its midpoint)\n"
          << "seconds            read " << fixed(s.read, 3) << ", refine "
          << fixed(s.refine, 3) << " (fill " << fixed(s.fill, 3) << ", loop "
          << fixed(s.loop, 3) << ", clean-up " << fixed(s.clean, 3) << ")";
  }
  table << ", write " << fixed(s.write, 3) << ", check " << fixed(s.check, 3)
        << " (beside the write)\n"
        << "model check        "
        << (!s.checked           ? "skipped"
            : s.problems.empty() ? "ok"
                                 : "FAILED")
        << "\n";
  if (s.remeshed && s.checked) {
    table << "geometry check     "
          << (s.geometry.ok()
                  ? std::string{"ok"}
                  : std::to_string(s.geometry.turned) + " turned, " +
                        std::to_string(s.geometry.crossing_pairs) + " crossing pairs, " +
                        std::to_string(s.geometry.degenerate) + " flat")
          << " (no triangle flat, turned against the input or crossing another)\n";
  }
  return table.str();
}

// A run past --max-triangles once it began: exit 4.
class OverLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The limit's refusal in the tool's words: an estimate past it is bad input (exit 2),
// a run that grows past it exit 4.
[[noreturn]] void throw_over_limit(const TriangleLimitError& error) {
  const std::string limit = count_text(error.limit());
  const std::string raise = " (raise it with --max-triangles)";
  switch (error.when()) {
    case TriangleLimitError::When::expected:
      throw InputError{"size field: about " + count_text(error.triangles()) +
                       " triangles expected, more than the limit of " + limit + raise};
    case TriangleLimitError::When::reached:
      throw OverLimit{"stopped at " + count_text(error.triangles()) +
                      " triangles, over the limit of " + limit + raise +
                      "; nothing written"};
    case TriangleLimitError::When::held:
      throw OverLimit{"remeshing stopped holding more than " + limit + " triangles" +
                      raise + "; nothing written"};
    case TriangleLimitError::When::made:
      break;
  }
  throw OverLimit{"remeshed to " + count_text(error.triangles()) +
                  " triangles, over the limit of " + limit + raise + "; nothing written"};
}

// What a run writes, from the options alone.
struct Outputs {
  bool single_file;
  std::vector<std::string>
      paths;  // in folder mode: model.obj, model.vtp, stats.json, ...
};

Outputs output_paths(const Options& options) {
  Outputs outputs;
  outputs.single_file = model_format(options.output).has_value();
  if (outputs.single_file) {
    outputs.paths.push_back(options.output);
    // A gmsh script comes with the MSH it merges.
    if (model_format(options.output) == ModelFormat::geo) {
      outputs.paths.push_back(gmsh_mesh_path(options.output));
    }
  } else {
    std::error_code error;
    if (std::filesystem::exists(options.output, error) &&
        !std::filesystem::is_directory(options.output, error)) {
      throw InputError{
          options.output +
          ": not a folder (name a .obj, .vtp, .ts, .msh or .geo file, or a folder)"};
    }
    for (const char* name : {"model.obj", "model.vtp", "stats.json"})
      outputs.paths.push_back(options.output + "/" + name);
    if (!options.picture) outputs.paths.push_back(options.output + "/picture.svg");
  }
  if (options.picture) outputs.paths.push_back(*options.picture);
  return outputs;
}

template <typename Model>
int refine(const Options& options, const Outputs& outputs, OutputFiles& files,
           Input<Model> input, double read_seconds, ProgressLine& progress,
           std::ostream& out, std::ostream& err) {
  using K = Kind<Model>;
  constexpr index_t D = K::dimension;
  // A section's surfaces lie in its plane: no bend for a tolerance, and its sizes are
  // not graded.
  if (D == 2 && (options.tolerance > 0 || options.gradation > 0)) {
    throw InputError{std::string{options.tolerance > 0 ? "--tolerance" : "--gradation"} +
                     ": for 3-D models, and " + options.input + " is a section"};
  }
  Summary summary{};
  summary.input = options.input;
  // Taken before the model is refined in place.
  const auto input_numbers = input.file_triangles.empty()
                                 ? model_triangles(input.model)
                                 : std::move(input.file_triangles);
  summary.read = read_seconds;
  summary.dropped = input.dropped;
  summary.order = split_order_name(options.order);

  std::unique_ptr<Metric<D>> size;
  if (options.size) {
    size = std::make_unique<UniformSize<D>>(*options.size);
    summary.size = "uniform " + number_text(*options.size);
  } else if (options.size_expression) {
    try {
      size = std::make_unique<ExpressionSize<D>>(*options.size_expression);
    } catch (const InputError& error) {
      throw InputError{std::string{"--size-expr: "} + error.what()};
    }
    summary.size = *options.size_expression;
  } else if (input.sample_size) {
    size = std::move(input.sample_size);
    summary.size = input.sample_size_description;
  } else {
    const double diagonal = bounding_box_diagonal(input.model);
    size = std::make_unique<UniformSize<D>>(diagonal / 50);
    summary.size =
        "uniform " + number_text(diagonal / 50) + " (bounding-box diagonal / 50)";
  }

  const bool single_file = outputs.single_file;
  const auto& paths = outputs.paths;
  // Names a written format cannot hold are refused before the work.
  for (const auto& path : paths) {
    if (const auto format = model_format(path)) check_writable(*format, input.model);
  }

  // The picture's left side is drawn now: no copy of the input is kept.
  const bool draws_picture = options.picture || !single_file;
  SvgPanel before_panel;
  if (draws_picture) before_panel = svg_panel(input.model, "before", false);
  MeshToSizeOptions run_options;
  run_options.meshing = options.remesh ? Meshing::remesh : Meshing::refine;
  if (options.max_triangles) run_options.max_triangles = *options.max_triangles;
  run_options.order = options.order;
  run_options.iterations = options.iterations;
  run_options.feature_angle = options.feature_angle;
  run_options.measure_distance = options.measure_distance;
  run_options.tolerance = options.tolerance;
  run_options.gradation = options.gradation;
  // The picture's histograms.
  run_options.shapes = draws_picture;
  // Only VTK files carry the origins: 4 bytes a triangle and a list per surface.
  run_options.record_origins = std::any_of(
      paths.begin(), paths.end(),
      [](const std::string& path) { return model_format(path) == ModelFormat::vtp; });
  progress.phase(options.remesh ? ProgressLine::Phase::remeshing
                                : ProgressLine::Phase::refining);
  run_options.progress = [&progress](const MeshToSizeProgress& where) {
    progress.triangles(where.triangles, where.estimate);
    return true;
  };
  const auto run = [&] {
    try {
      return mesh_to_size(input.model, *size, run_options);
    } catch (const TriangleLimitError& error) {
      throw_over_limit(error);
    } catch (const std::invalid_argument& error) {
      // What the options leave to the model to refuse: a tolerance under the precision
      // of its coordinates.
      throw InputError{error.what()};
    }
  }();
  progress.phase(ProgressLine::Phase::writing);
  summary.estimate = run.estimate;
  summary.before = run.before;
  summary.after = run.after;
  summary.refine = run.seconds;
  if (options.remesh) {
    summary.remeshed = true;
    summary.remesh_settings = std::to_string(options.iterations) +
                              " rounds, creases sharper than " +
                              number_text(options.feature_angle) + " degrees";
    if (options.tolerance > 0) {
      summary.remesh_settings += ", tolerance " + number_text(options.tolerance);
      const auto again = run.remeshed.tolerance_rounds;
      if (again > 0) {
        summary.remesh_settings += ", remeshed " + std::to_string(again) +
                                   (again == 1 ? " more time" : " more times") +
                                   " to keep it";
      }
    }
    if (options.gradation > 0)
      summary.remesh_settings += ", gradation " + number_text(options.gradation);
    summary.shape_before = run.shape_before;
    summary.shape_after = run.shape_after;
    summary.lines = run.remeshed.line_seconds;
    summary.surfaces = run.remeshed.surface_seconds;
    summary.remeshed_whole = run.remeshed.surfaces_remeshed_whole;
    summary.tolerance = run.remeshed.tolerance;
    summary.tolerance_met = run.remeshed.tolerance_met;
    summary.tolerance_rounds = run.remeshed.tolerance_rounds;
    summary.distance = run.distance;
    summary.distance_seconds = run.distance_seconds;
  } else {
    summary.max_edge_ratio = run.max_edge_ratio;
    summary.fill = run.refined.fill_seconds;
    summary.loop = run.refined.split_seconds;
    summary.clean = run.refined.clean_seconds;
  }
  const Model& refined = run.output(input.model);
  Stopwatch watch;
  summary.checked = options.check;
  // The check only reads the model, as the writers do: it runs beside them, on a thread
  // of its own, and its verdict is in before anything is committed.
  // Its future waits in its destructor: the writers never leave while it reads.
  // A remeshed model's geometry too: nothing in its mesh says that it folds.
  struct Checked {
    std::vector<std::string> problems;
    GeometryReport geometry;
    double seconds;
  };
  std::future<Checked> checking;
  if (options.check) {
    checking = std::async(std::launch::async, [&refined, &input, &options] {
      Stopwatch check_watch;
      Checked checked{karvel::check_model(refined).problems, {}, 0};
      if (options.remesh) {
        checked.geometry = check_geometry(refined, input.model);
        checked.problems.insert(checked.problems.end(), checked.geometry.problems.begin(),
                                checked.geometry.problems.end());
      }
      checked.seconds = check_watch.lap();
      return checked;
    });
  }

  const auto write = [&](std::size_t index, const std::string& path) {
    const auto format = model_format(path);
    if (!format) {
      // The picture; the summary is written once it is complete.
      if (path.size() < 4 || path.compare(path.size() - 4, 4, ".svg") != 0) return;
      const auto picture = svg_picture(before_panel, svg_panel(refined, "after", true),
                                       &run.shape_before, &run.shape_after);
      files.write(index, [&](TextWriter& w) { w << picture; });
      return;
    }
    // Only VTK files carry the origins.
    Origins origins;
    if (format == ModelFormat::vtp) {
      origins =
          numbered_origins(options.remesh ? run.remeshed.origins : run.refined.origins,
                           refined, input_numbers);
    }
    WriteOptions write_options{&origins, options.compress, {}, true};
    if (format == ModelFormat::geo) {
      write_options.msh_file =
          std::filesystem::path{gmsh_mesh_path(path)}.filename().string();
    }
    // The MSH that a gmsh script merges: the script makes the volumes.
    if (format == ModelFormat::msh && model_format(options.output) == ModelFormat::geo) {
      write_options.volumes = false;
    }
    files.write(index,
                [&](TextWriter& w) { write_model(*format, refined, write_options, w); });
  };
  for (std::size_t i = 0; i < paths.size(); ++i) write(i, paths[i]);
  summary.write = watch.lap();
  if (checking.valid()) {
    auto checked = checking.get();
    summary.problems = std::move(checked.problems);
    summary.geometry = std::move(checked.geometry);
    summary.check = checked.seconds;
  }
  if (!single_file) {
    const auto json = summary_json(summary);
    files.write(2, [&](TextWriter& w) { w << json; });
  }
  files.commit();

  progress.stop();
  out << (options.json ? summary_json(summary) : summary_table(summary));
  int status = 0;
  if (!summary.problems.empty()) {
    err << "vemra-refine: the refined model failed its check:\n";
    for (const auto& problem : summary.problems) err << "  " << problem << "\n";
    status = 3;
  }
  if (!run.meets_size()) {
    err << "vemra-refine: " << run.size_not_met() << "\n";
    status = 3;
  }
  if (!run.meets_tolerance()) {
    err << "vemra-refine: " << run.tolerance_not_met() << "\n";
    status = 3;
  }
  return status;
}

int dispatch(const Options& options, ProgressLine& progress, std::ostream& out,
             std::ostream& err) {
  // Everything about the outputs is settled before anything is read.
  const bool from_file = options.input.rfind("sample:", 0) != 0;
  const auto outputs = output_paths(options);
  OutputFiles files{outputs.paths, from_file ? options.input : std::string{}};
  Stopwatch watch;
  if (options.input == "sample:layers") {
    if (options.section) throw InputError{"--section: sample:layers is a 3-D model"};
    auto sample = layers_sample();
    return refine<karvel::BRep>(options, outputs, files,
                                {std::move(sample.model),
                                 std::move(sample.size),
                                 sample.size_description,
                                 {},
                                 {}},
                                watch.lap(), progress, out, err);
  }
  if (options.input == "sample:section") {
    auto sample = section_sample();
    return refine<karvel::Section>(options, outputs, files,
                                   {std::move(sample.model),
                                    std::move(sample.size),
                                    sample.size_description,
                                    {},
                                    {}},
                                   watch.lap(), progress, out, err);
  }
  if (options.input.rfind("sample:", 0) == 0) {
    throw InputError{options.input +
                     ": unknown sample (sample:layers or sample:section)"};
  }
  auto soup = read_soup(options.input);
  const Dropped dropped = check_soup(soup, options.drop_degenerate);
  // Once the model is built it holds all that the rest needs: the soup goes before the
  // refinement and the writers grow.
  if (options.section) {
    auto input = section_input(soup, dropped);
    soup = Soup{};
    return refine<karvel::Section>(options, outputs, files, std::move(input), watch.lap(),
                                   progress, out, err);
  }
  auto input = brep_input(soup, dropped);
  soup = Soup{};
  return refine<karvel::BRep>(options, outputs, files, std::move(input), watch.lap(),
                              progress, out, err);
}

}  // namespace

int run_refine(const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err) {
  try {
    const auto options = parse_options(arguments);
    if (options.help) {
      out << usage;
      return 0;
    }
    if (options.version) {
      out << version_text;
      return 0;
    }
    std::optional<tbb::global_control> threads;
    if (options.threads) {
      threads.emplace(tbb::global_control::max_allowed_parallelism, *options.threads);
    }
    // On a terminal only, and not with --quiet: piped, standard error holds the errors.
    ProgressLine progress{!options.quiet && ::isatty(STDERR_FILENO) ? stderr : nullptr};
    return dispatch(options, progress, out, err);
  } catch (const InputError& error) {
    err << "vemra-refine: " << error.what() << "\n";
    return 2;
  } catch (const InvalidSizeError& error) {
    err << "vemra-refine: size field: " << error.what() << "\n";
    return 2;
  } catch (const OverLimit& error) {
    err << "vemra-refine: " << error.what() << "\n";
    return 4;
  } catch (const std::bad_alloc&) {
    err << "vemra-refine: out of memory; nothing written (a larger size, or "
           "--max-triangles, keeps the refinement smaller)\n";
    return 5;
  }
}

}  // namespace vemra::tool
