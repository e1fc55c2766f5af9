/*
 * Draws models and mesh statistics as an SVG picture. svg_panel projects each surface's triangles
 * and each line's segments into one of two side-by-side panels, each 600 units wide. It thins both
 * sets to about max_triangles and returns the panel markup together with its height. svg_picture
 * wraps two panels in one svg element. When both shapes are given, it adds two histogram charts
 * underneath, comparing the smallest angles and the edge length / size ratio before and after.
 * Each panel is scaled to fit its own bounding box, so the two panels need not share a scale.
 */
#include "svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <karvel/mesh/triangulated_surface.h>
#include <karvel/model/brep.h>
#include <karvel/model/section.h>

namespace vemra::tool {
namespace {

using karvel::index_t;

// The width of one panel. The whole picture is two panels wide.
constexpr double panel = 600;
constexpr double margin = 20;

// Screen coordinates, before scaling: the plane as it is, or an axonometric view.
std::array<double, 2> project(const karvel::Point<2>& p) {
  // y is negated because SVG's y axis grows downward, so larger y values appear higher in the
  // picture.
  return {p.value(0), -p.value(1)};
}
std::array<double, 2> project(const karvel::Point<3>& p) {
  const double x = p.value(0), y = p.value(1), z = p.value(2);
  // The x and y axes run at ±30° (cos 30° ≈ 0.866, sin 30° = 0.5), and z points up the screen. For
  // example, (1, 0, 0) maps to (0.866, 0.5), and (0, 0, 1) maps to (0, −1).
  return {0.866 * (x - y), 0.5 * (x + y) - z};
}

std::string colour(index_t surface) {
  // Hues spread by the golden angle, so neighbouring indices differ.
  const double hue = std::fmod(surface * 137.508, 360.0);
  // The doubled %% prints a literal percent sign. For example, surface 2 gives hue 275.016,
  // printed as "hsl(275,70%,40%)".
  char text[32];
  std::snprintf(text, sizeof(text), "hsl(%.0f,70%%,40%%)", hue);
  return text;
}

}  // namespace

template <typename Model>
SvgPanel svg_panel(const Model& model, const char* title, bool right,
                   unsigned max_triangles) {
  // The right panel is shifted one panel width to the right.
  const double left = right ? panel : 0;
  index_t triangles = 0;
  for (const auto& surface : model.surfaces()) {
    triangles += surface.get_mesh().nb_polygons();
  }
  // every is the ceiling of triangles / max_triangles, and at least 1. For example, 2500 triangles
  // with a cap of 1000 gives every = 3, so 1 triangle in 3 is drawn.
  const index_t every =
      std::max<index_t>(1, (triangles + max_triangles - 1) / max_triangles);
  // Corners of the drawn triangles (every k-th of the model's, counted across surfaces)
  // in a few colour groups, then line segments, as many at most, projected.
  constexpr index_t nb_colours = 64;
  // Surfaces are grouped by index mod 64, so surfaces 0 and 64 share a colour and a path element.
  std::vector<std::vector<std::array<double, 2>>> groups(nb_colours);
  std::vector<std::array<double, 2>> lines;
  // The bounding box covers every projected point, including line points, and sets the panel's
  // scale.
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  const auto add = [&](std::vector<std::array<double, 2>>& to, const auto& point) {
    const auto p = project(point);
    to.push_back(p);
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  };
  index_t counted = 0;
  index_t surface_index = 0;
  for (const auto& surface : model.surfaces()) {
    auto& corners = groups[surface_index++ % nb_colours];
    const auto* mesh =
        dynamic_cast<const karvel::TriangulatedSurface<Model::dim>*>(&surface.get_mesh());
    // Meshes that are not triangulated surfaces are skipped and add nothing to `counted`.
    if (!mesh) continue;
    for (index_t t = 0; t < mesh->nb_polygons(); ++t) {
      // `counted` runs across all surfaces rather than restarting per surface, so the thinning is
      // spread evenly over the whole model.
      if (counted++ % every != 0) continue;
      for (const index_t v : mesh->triangle_vertices(t)) add(corners, mesh->point(v));
    }
  }
  index_t segments = 0;
  for (const auto& line : model.lines()) segments += line.mesh().nb_edges();
  // Line segments are thinned the same way, against the same cap.
  const index_t every_segment =
      std::max<index_t>(1, (segments + max_triangles - 1) / max_triangles);
  counted = 0;
  for (const auto& line : model.lines()) {
    const auto& mesh = line.mesh();
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
      if (counted++ % every_segment != 0) continue;
      for (const index_t v : mesh.edge_vertices(e)) add(lines, mesh.point(v));
    }
  }
  // The larger extent is fitted to the panel width minus two margins. The 1e-300 keeps the divisor
  // positive.
  const double scale = (panel - 2 * margin) / std::max({x1 - x0, y1 - y0, 1e-300});
  char text[200];
  std::snprintf(text, sizeof(text),
                "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" "
                "font-size=\"16\">%s: %u triangles%s</text>\n",
                left + margin, margin, title, triangles,
                every > 1 ? (", 1 in " + std::to_string(every) + " drawn").c_str() : "");
  // The height is the scaled drawing plus three margins: room above the title, for the title, and
  // below the drawing.
  SvgPanel result{text, 3 * margin + (y1 - y0) * scale};
  // One path element is drawn per group. Each shape starts with M and continues with L, and
  // triangles are closed with Z. The 2 · margin vertical offset leaves room for the title.
  const auto path = [&](const std::vector<std::array<double, 2>>& corners, int per_shape,
                        const std::string& stroke, const char* width) {
    result.body += "<path fill=\"none\" stroke-width=\"" + std::string{width} +
                   "\" stroke=\"" + stroke + "\" d=\"";
    for (std::size_t c = 0; c < corners.size(); c += per_shape) {
      for (int i = 0; i < per_shape; ++i) {
        std::snprintf(text, sizeof(text), "%c%.1f %.1f", i == 0 ? 'M' : 'L',
                      left + margin + (corners[c + i][0] - x0) * scale,
                      2 * margin + (corners[c + i][1] - y0) * scale);
        result.body += text;
      }
      if (per_shape == 3) result.body += "Z";
    }
    result.body += "\"/>\n";
  };
  for (index_t c = 0; c < nb_colours; ++c) {
    if (!groups[c].empty()) path(groups[c], 3, colour(c), "0.4");
  }
  // Lines are drawn after the triangles, so they appear on top.
  if (!lines.empty()) path(lines, 2, "black", "0.8");
  return result;
}

namespace {

constexpr double chart_height = 200;

// One chart: the two histograms as shares of their totals, on one scale, at `x`, `y`.
std::string chart(const Histogram& before, const Histogram& after, const char* title,
                  double x, double y) {
  const double width = panel - 2 * margin - 40;
  // Counts are divided by their total so the shares sum to 1. A histogram whose counts are all
  // zero gives all-zero shares.
  const auto shares = [](const Histogram& histogram) {
    double total = 0;
    for (const auto count : histogram.counts) total += double(count);
    std::vector<double> share;
    for (const auto count : histogram.counts) {
      share.push_back(total > 0 ? double(count) / total : 0);
    }
    return share;
  };
  const auto old_shares = shares(before), new_shares = shares(after);
  // top is the largest share in either histogram, so both are drawn on one vertical scale. The
  // tiny start value avoids dividing by zero.
  double top = 1e-300;
  for (const double share : old_shares) top = std::max(top, share);
  for (const double share : new_shares) top = std::max(top, share);
  const double plot = chart_height - 50;  // bars' full height, under the title
  char text[320];
  std::string body;
  std::snprintf(text, sizeof(text),
                "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" "
                "font-size=\"14\">%s: before (outline), after (filled)</text>\n",
                x, y + 14, title);
  body += text;
  const auto bars = [&](const std::vector<double>& share, const char* style) {
    const double bar = width / double(std::max<std::size_t>(1, share.size()));
    for (std::size_t k = 0; k < share.size(); ++k) {
      // For example, with plot = 150, a share of 0.2 and top = 0.4, the bar is 75 units tall, and
      // its top sits at y + 24 + 75.
      const double height = plot * share[k] / top;
      std::snprintf(text, sizeof(text),
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" %s/>\n",
                    x + k * bar, y + 24 + plot - height, bar, height, style);
      body += text;
    }
  };
  // The filled bars go first, so the outlined "before" bars stay visible on top of them.
  bars(new_shares, "fill=\"steelblue\" fill-opacity=\"0.6\"");
  bars(old_shares, "fill=\"none\" stroke=\"dimgray\"");
  // This draws a baseline under the bars, labelled at its two ends with the "after" histogram's
  // low and high bounds.
  std::snprintf(text, sizeof(text),
                "<path stroke=\"black\" d=\"M%.1f %.1fH%.1f\"/>\n"
                "<text x=\"%.1f\" y=\"%.1f\" font-family=\"sans-serif\" "
                "font-size=\"12\">%g</text>\n"
                "<text x=\"%.1f\" y=\"%.1f\" font-family=\"sans-serif\" "
                "font-size=\"12\" text-anchor=\"end\">%g</text>\n",
                x, y + 24 + plot, x + width, x, y + 40 + plot, after.low, x + width,
                y + 40 + plot, after.high);
  body += text;
  return body;
}

}  // namespace

std::string svg_picture(const SvgPanel& left, const SvgPanel& right, const Shape* before,
                        const Shape* after) {
  // The charts start below the taller of the two panels.
  const double drawings = std::max(left.height, right.height);
  const bool charts = before && after;
  char header[200];
  std::snprintf(
      header, sizeof(header),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      2 * panel, drawings + (charts ? chart_height + margin : 0));
  // The right panel's markup already carries its own x offset, so the two bodies are simply
  // concatenated.
  std::string picture = header + left.body + right.body;
  if (charts) {
    picture += chart(before->smallest_angles, after->smallest_angles,
                     "smallest angle of each triangle (degrees)", margin, drawings);
    picture += chart(before->edge_lengths, after->edge_lengths, "edge length / size",
                     panel + margin, drawings);
  }
  return picture + "</svg>\n";
}

// These explicit instantiations provide svg_panel for the two model types the tool draws.
template SvgPanel svg_panel(const karvel::BRep&, const char*, bool, unsigned);
template SvgPanel svg_panel(const karvel::Section&, const char*, bool, unsigned);

}  // namespace vemra::tool
