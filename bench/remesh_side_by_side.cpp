// Remeshes one triangle soup to a uniform target edge length with vemra::remesh and with
// CGAL's isotropic remeshing (3 iterations, edges sharper than 40 degrees kept as
// constraints, each patch remeshed on its own with its borders constrained), three times
// each, and prints the medians: seconds, triangles, each triangle's smallest angle (the
// least, the 1 % quantile and the median), the edge length over the target at the 2.5 %
// and 97.5 % quantiles, and the largest distance from the output to the input and back
// over the input's diagonal. The soup is a file (OFF, OBJ, PLY, STL, TSurf; OBJ groups
// and TSurf faces are patches), `cells:L:K`, the unit sphere of 20 * 4^L triangles cut
// into 6 * K * K patches along the cells of a cube projected onto it, `sphere:L`, that
// sphere of one patch, `cube:N`, the unit cube of one patch in N x N cells a face,
// `gear`, a machined part of one patch, `torus`, a torus of 96 x 32 cells, `sheet`, a
// creased and waved sheet, `relief`, a noisy scan of a relief, `rough`, a rougher one
// (its facets and borders turned sharply by the noise), or `scan`, a scan-like
// relief of cells 1 : 60 (bench_models.h; its jitter folds 105 triangles over, which
// the geometric check of any remesh of it reports). The peer's mesh holds no edge of
// more than two triangles, so the soup must not have one. Built only where Debian's
// libcgal-dev is installed; the library never links CGAL. With a third argument, the
// soup is first written there as OBJ (a group per patch), for timing the whole tool on
// it. VEMRA_SIDE_BY_SIDE_OURS_ONLY=1 in the environment leaves the peer out.
//
//   remesh_side_by_side model.off 0.0035
//   remesh_side_by_side cells:5:4 0.01 cells.obj
//   remesh_side_by_side gear 0.007 gear.obj

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/detect_features.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Surface_mesh.h>

#include <karvel/model/from_patches.h>
#include <vemra/measures.h>
#include <vemra/remesh.h>

#include <vemra/io/mesh_readers.h>
#include <vemra/io/size_fields.h>
#include "bench_models.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Clock = std::chrono::steady_clock;

struct Figures {
  double seconds;
  std::size_t triangles;
  double smallest, q01, median, short_edges, long_edges;
  // The largest distance from the output to the input and back, over the diagonal of
  // the input's box.
  double output_to_input, input_to_output;
};

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

using Triangles = std::vector<std::array<std::array<double, 3>, 3>>;

// The triangles as a model of one surface, their shared corners joined.
karvel::BRep model_of(const Triangles& tris) {
  std::map<std::array<double, 3>, karvel::index_t> number;
  std::vector<karvel::Point<3>> points;
  std::vector<std::array<karvel::index_t, 3>> triangles;
  for (const auto& t : tris) {
    std::array<karvel::index_t, 3> corners{};
    for (int i = 0; i < 3; ++i) {
      const auto [at, added] =
          number.try_emplace(t[i], static_cast<karvel::index_t>(points.size()));
      if (added) points.push_back(karvel::Point<3>{t[i]});
      corners[i] = at->second;
    }
    triangles.push_back(corners);
  }
  return karvel::brep_from_patches(points, triangles,
                                   std::vector<karvel::index_t>(triangles.size(), 0));
}

// Each triangle's smallest angle, edge lengths over the target, and the distances to the
// input, from triangles given as three points each.
Figures figures(double seconds, const Triangles& tris, const karvel::BRep& input,
                double diagonal, double target) {
  std::vector<double> smallest_angles, lengths;
  for (const auto& t : tris) {
    double smallest = 180;
    for (int i = 0; i < 3; ++i) {
      const auto& a = t[i];
      const auto& b = t[(i + 1) % 3];
      const auto& c = t[(i + 2) % 3];
      double ab[3], ac[3], dot = 0, nab = 0, nac = 0;
      for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ac[k] = c[k] - a[k];
        dot += ab[k] * ac[k];
        nab += ab[k] * ab[k];
        nac += ac[k] * ac[k];
      }
      smallest = std::min(
          smallest,
          std::acos(std::clamp(dot / std::sqrt(nab * nac), -1.0, 1.0)) * 180 / M_PI);
      lengths.push_back(std::sqrt(nab) / target);
    }
    smallest_angles.push_back(smallest);
  }
  const auto distance = vemra::surface_distance(input, model_of(tris));
  return {seconds,
          tris.size(),
          *std::min_element(smallest_angles.begin(), smallest_angles.end()),
          quantile(smallest_angles, 0.01),
          quantile(smallest_angles, 0.5),
          quantile(lengths, 0.025),
          quantile(lengths, 0.975),
          distance.output_to_input.max / diagonal,
          distance.input_to_output.max / diagonal};
}

// The diagonal of the soup's box.
double diagonal_of(const vemra::io::Soup& soup) {
  std::array<double, 3> low{}, high{};
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = high[axis] = soup.points.front().value(axis);
  }
  for (const auto& p : soup.points) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p.value(axis));
      high[axis] = std::max(high[axis], p.value(axis));
    }
  }
  return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

Figures run_vemra(const vemra::io::Soup& soup, double target) {
  const auto input = karvel::brep_from_patches(soup.points, soup.triangles, soup.patches);
  karvel::BRep output;
  const vemra::io::UniformSize<3> size{target};
  // The peer's settings: 3 rounds, edges sharper than 40 degrees kept.
  vemra::RemeshOptions options;
  options.iterations = 3;
  options.feature_angle = 40;
  const auto start = Clock::now();
  vemra::remesh(input, output, size, options);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Triangles tris;
  for (const auto& surface : output.surfaces()) {
    const auto& mesh =
        dynamic_cast<const karvel::TriangulatedSurface<3>&>(surface.get_mesh());
    for (karvel::index_t t = 0; t < mesh.nb_polygons(); ++t) {
      std::array<std::array<double, 3>, 3> corners{};
      const auto v = mesh.triangle_vertices(t);
      for (int i = 0; i < 3; ++i) corners[i] = mesh.point(v[i]).values();
      tris.push_back(corners);
    }
  }
  return figures(seconds, tris, input, diagonal_of(soup), target);
}

Figures run_cgal(const vemra::io::Soup& soup, double target) {
  Mesh mesh;
  std::vector<Mesh::Vertex_index> vertices;
  for (const auto& p : soup.points) {
    vertices.push_back(mesh.add_vertex({p.value(0), p.value(1), p.value(2)}));
  }
  auto patch = mesh.add_property_map<Mesh::Face_index, std::size_t>("f:patch").first;
  for (std::size_t t = 0; t < soup.triangles.size(); ++t) {
    const auto& v = soup.triangles[t];
    const auto face = mesh.add_face(vertices[v[0]], vertices[v[1]], vertices[v[2]]);
    if (face == Mesh::null_face()) {
      std::fprintf(stderr, "the peer's mesh cannot take triangle %zu\n", t);
      std::exit(2);
    }
    patch[face] = soup.patches[t];
  }
  namespace PMP = CGAL::Polygon_mesh_processing;
  const auto start = Clock::now();
  auto sharp = get(CGAL::edge_is_feature, mesh);
  PMP::detect_sharp_edges(mesh, 40, sharp);
  // Patch borders are features too: kept as lines, split and collapsed along them.
  for (const auto edge : mesh.edges()) {
    const auto h = mesh.halfedge(edge);
    if (!mesh.is_border(edge) &&
        patch[mesh.face(h)] != patch[mesh.face(mesh.opposite(h))]) {
      put(sharp, edge, true);
    }
  }
  PMP::isotropic_remeshing(faces(mesh), target, mesh,
                           CGAL::parameters::number_of_iterations(3)
                               .edge_is_constrained_map(sharp)
                               .face_patch_map(patch));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Triangles tris;
  for (const auto face : mesh.faces()) {
    std::array<std::array<double, 3>, 3> corners{};
    int i = 0;
    for (const auto v : vertices_around_face(mesh.halfedge(face), mesh)) {
      const auto& p = mesh.point(v);
      corners[i++] = {p.x(), p.y(), p.z()};
    }
    tris.push_back(corners);
  }
  return figures(seconds, tris,
                 karvel::brep_from_patches(soup.points, soup.triangles, soup.patches),
                 diagonal_of(soup), target);
}

vemra::io::Soup as_tool_soup(const bench::Soup<3>& model, const std::string& name) {
  vemra::io::Soup soup;
  soup.name = name;
  soup.points = model.points;
  soup.triangles = model.triangles;
  soup.patches = model.patches;
  return soup;
}

vemra::io::Soup read(const std::string& name) {
  int levels = 0, k = 0;
  if (std::sscanf(name.c_str(), "cells:%d:%d", &levels, &k) == 2 && levels >= 0 &&
      levels <= 8 && k >= 1) {
    return as_tool_soup(fixtures::icosphere_cells_soup(levels, k), "cells");
  }
  int cells = 0;
  if (std::sscanf(name.c_str(), "cube:%d", &cells) == 1 && cells >= 1 && cells <= 1024) {
    return as_tool_soup(bench::cube(cells), "cube");
  }
  if (std::sscanf(name.c_str(), "sphere:%d", &levels) == 1 && levels >= 0 &&
      levels <= 8) {
    return as_tool_soup(bench::icosphere(levels), "sphere");
  }
  if (name == "gear") return as_tool_soup(bench::gear(), "gear");
  if (name == "torus")
    return as_tool_soup(fixtures::torus_soup(96, 32, 1.0, 0.3), "torus");
  if (name == "sheet") return as_tool_soup(bench::creased_sheet(), "sheet");
  if (name == "scan") return as_tool_soup(bench::scan_like(), "scan");
  if (name == "relief") return as_tool_soup(bench::noisy_relief(), "relief");
  if (name == "rough") return as_tool_soup(bench::rough_relief(), "rough");
  return vemra::io::read_soup(name);
}

template <typename Run>
Figures median_of_three(Run run) {
  std::vector<Figures> runs{run(), run(), run()};
  std::sort(runs.begin(), runs.end(),
            [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[1];
}

void print(const char* name, const Figures& f) {
  std::printf(
      "%-6s %8.3f s %9zu triangles  angles %.2f / %.2f / %.2f  edge/target %.2f..%.2f  "
      "distance %.2e / %.2e\n",
      name, f.seconds, f.triangles, f.smallest, f.q01, f.median, f.short_edges,
      f.long_edges, f.output_to_input, f.input_to_output);
}

// Points with 17 significant digits, which read back exactly.
void write_obj(const vemra::io::Soup& soup, const char* path) {
  FILE* file = std::fopen(path, "w");
  if (!file) {
    std::perror(path);
    std::exit(2);
  }
  for (const auto& p : soup.points) {
    std::fprintf(file, "v %.17g %.17g %.17g\n", p.value(0), p.value(1), p.value(2));
  }
  std::vector<std::size_t> order(soup.triangles.size());
  for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
  std::stable_sort(order.begin(), order.end(), [&soup](std::size_t a, std::size_t b) {
    return soup.patches[a] < soup.patches[b];
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t t = order[i];
    if (i == 0 || soup.patches[t] != soup.patches[order[i - 1]]) {
      std::fprintf(file, "g patch%u\n", soup.patches[t]);
    }
    const auto& v = soup.triangles[t];
    std::fprintf(file, "f %u %u %u\n", v[0] + 1, v[1] + 1, v[2] + 1);
  }
  if (std::fclose(file) != 0) {
    std::perror(path);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: remesh_side_by_side "
                 "MESH|cells:L:K|sphere:L|cube:N|gear|torus|sheet|relief|rough|scan "
                 "TARGET_EDGE_LENGTH "
                 "[OUT.obj]\n");
    return 2;
  }
  const auto soup = read(argv[1]);
  if (argc == 4) write_obj(soup, argv[3]);
  const double target = std::atof(argv[2]);
  print("vemra", median_of_three([&] { return run_vemra(soup, target); }));
  if (!std::getenv("VEMRA_SIDE_BY_SIDE_OURS_ONLY"))
    print("CGAL", median_of_three([&] { return run_cgal(soup, target); }));
}
