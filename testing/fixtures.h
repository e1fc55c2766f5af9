#pragma once

// Small models shared by the tests, each named for what it exercises.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <karvel/model/from_patches.h>
#include <karvel/model/model_builder.h>

namespace fixtures {

using karvel::index_t;

template <index_t D>
struct Soup {
  std::vector<karvel::Point<D>> points;
  std::vector<std::array<index_t, 3>> triangles;
  std::vector<index_t> patches;
};

// The unit cube, one patch per face: 6 surfaces, 12 lines, 8 corners.
inline Soup<3> cube_soup() {
  Soup<3> soup;
  for (index_t i = 0; i < 8; ++i) {
    soup.points.emplace_back(
        std::array<double, 3>{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  }
  soup.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                    {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  soup.patches = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  return soup;
}

// Three square pages sharing one spine edge: a line bounding three surfaces.
inline Soup<3> book_soup() {
  Soup<3> soup;
  soup.points = {karvel::Point<3>{{0, 0, 0}}, karvel::Point<3>{{0, 0, 1}}};
  const std::array<std::array<double, 2>, 3> directions{
      {{1, 0}, {0, 1}, {-0.70710678118654752, -0.70710678118654752}}};
  for (index_t page = 0; page < 3; ++page) {
    const auto& d = directions[page];
    const index_t a0 = static_cast<index_t>(soup.points.size());
    soup.points.emplace_back(std::array<double, 3>{d[0], d[1], 0});
    soup.points.emplace_back(std::array<double, 3>{d[0], d[1], 1});
    soup.triangles.push_back({0, a0, a0 + 1});
    soup.triangles.push_back({0, a0 + 1, 1});
    soup.patches.insert(soup.patches.end(), {page, page});
  }
  return soup;
}

// A square (z = 0, split along x = 1) with a fin standing on its middle line: that line
// lies inside the square and bounds the fin.
inline Soup<3> square_with_fin_soup() {
  Soup<3> soup;
  soup.points = {karvel::Point<3>{{0, 0, 0}}, karvel::Point<3>{{1, 0, 0}},
                 karvel::Point<3>{{2, 0, 0}}, karvel::Point<3>{{0, 2, 0}},
                 karvel::Point<3>{{1, 2, 0}}, karvel::Point<3>{{2, 2, 0}},
                 karvel::Point<3>{{1, 0, 1}}, karvel::Point<3>{{1, 2, 1}}};
  soup.triangles = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {4, 1, 6}, {4, 6, 7}};
  soup.patches = {0, 0, 0, 0, 1, 1};
  return soup;
}

// A 2 x 1 rectangle of two regions sharing the line x = 1.
inline Soup<2> two_regions_soup() {
  Soup<2> soup;
  soup.points = {karvel::Point<2>{{0, 0}}, karvel::Point<2>{{1, 0}},
                 karvel::Point<2>{{2, 0}}, karvel::Point<2>{{0, 1}},
                 karvel::Point<2>{{1, 1}}, karvel::Point<2>{{2, 1}}};
  soup.triangles = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
  soup.patches = {0, 0, 1, 1};
  return soup;
}

inline karvel::BRep brep(const Soup<3>& soup) {
  return karvel::brep_from_patches(soup.points, soup.triangles, soup.patches);
}
inline karvel::Section section(const Soup<2>& soup) {
  return karvel::section_from_patches(soup.points, soup.triangles, soup.patches);
}

inline karvel::BRep cube() { return brep(cube_soup()); }
inline karvel::BRep book() { return brep(book_soup()); }
inline karvel::BRep square_with_fin() { return brep(square_with_fin_soup()); }
inline karvel::Section two_regions() { return section(two_regions_soup()); }

// The cube with, after its six faces, a surface without triangles and a polygonal one.
inline karvel::BRep cube_with_odd_surfaces() {
  auto model = cube();
  karvel::BRepBuilder builder{model};
  builder.add_surface();  // no triangles
  const auto polygonal = builder.add_surface(karvel::SurfaceMeshType::polygonal);
  auto mesh = builder.polygonal_surface_builder(polygonal);
  for (int i = 0; i < 4; ++i) {
    mesh.create_point(karvel::Point<3>{{double(i % 2), double(i / 2), 5}});
  }
  mesh.create_polygon(std::vector<index_t>{0, 1, 3, 2});
  return model;
}

// A model by name, with a size that meshes it a few times over, for tests that run one
// body over many fixtures.
template <typename Model>
struct NamedModel {
  std::string name;
  std::function<Model()> make;
  double size;
  bool pinched{false};        // a surface touches itself at a vertex
  bool zigzag_border{false};  // its borders turn sharply at every input vertex
};

// The small 3-D fixtures of several surfaces.
inline std::vector<NamedModel<karvel::BRep>> brep_fixtures() {
  return {{"cube", cube, 0.1},
          {"book", book, 0.1},
          {"square with fin", square_with_fin, 0.1}};
}

// A regular n x n grid of the unit square in one patch, each cell cut along the same
// diagonal: many equal edge lengths.
template <index_t D>
Soup<D> grid_soup(index_t n) {
  Soup<D> soup;
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      std::array<double, D> values{};
      values[0] = double(i) / n;
      values[1] = double(j) / n;
      soup.points.emplace_back(values);
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      const index_t v = j * (n + 1) + i;
      soup.triangles.push_back({v, v + 1, v + n + 2});
      soup.triangles.push_back({v, v + n + 2, v + n + 1});
    }
  }
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// The unit sphere from an icosahedron whose faces are split in four `levels` times:
// 20 * 4^levels triangles, one patch, outward orientation.
inline Soup<3> icosphere_soup(int levels) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> points{
      {-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
      {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<index_t, 3>> triangles{
      {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  const auto normalized = [](std::array<double, 3> p) {
    const double norm = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return std::array<double, 3>{p[0] / norm, p[1] / norm, p[2] / norm};
  };
  for (auto& p : points) p = normalized(p);
  for (int level = 0; level < levels; ++level) {
    absl::flat_hash_map<std::uint64_t, index_t> middles;
    const auto middle = [&](index_t a, index_t b) {
      const std::uint64_t key = (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
      const auto [found, inserted] = middles.emplace(key, index_t(points.size()));
      if (inserted) {
        points.push_back(normalized({(points[a][0] + points[b][0]) / 2,
                                     (points[a][1] + points[b][1]) / 2,
                                     (points[a][2] + points[b][2]) / 2}));
      }
      return found->second;
    };
    std::vector<std::array<index_t, 3>> finer;
    for (const auto& [a, b, c] : triangles) {
      const index_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    triangles = std::move(finer);
  }
  Soup<3> soup;
  for (const auto& p : points) soup.points.emplace_back(p);
  soup.triangles = std::move(triangles);
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// Pinched vertices: patches whose triangles touch at single vertices.

// Two triangles of one patch touching at vertex 2.
template <index_t D>
Soup<D> bowtie_soup() {
  Soup<D> soup;
  for (const auto& [x, y] :
       std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {0.5, 0.5}, {1, 1}, {0, 1}}) {
    std::array<double, D> values{};
    values[0] = x;
    values[1] = y;
    soup.points.emplace_back(values);
  }
  soup.triangles = {{0, 1, 2}, {2, 3, 4}};
  soup.patches = {0, 0};
  return soup;
}

// A unit cube of one patch, each face a grid of n x n cells, each cell two triangles.
inline Soup<3> one_patch_cube_soup(int n) {
  Soup<3> soup;
  // Each face from its corner and two edge directions, outward.
  const std::array<std::array<std::array<long, 3>, 3>, 6> faces{
      {{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
       {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
       {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},
       {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
       {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}};
  // Points by their place on the lattice of the cells, shared by the faces.
  absl::flat_hash_map<std::array<long, 3>, index_t> welded;
  for (const auto& [o, u, v] : faces) {
    std::vector<index_t> grid;
    for (long j = 0; j <= n; ++j) {
      for (long i = 0; i <= n; ++i) {
        std::array<long, 3> key{};
        for (int axis = 0; axis < 3; ++axis) {
          key[axis] = o[axis] * n + u[axis] * i + v[axis] * j;
        }
        const auto [place, added] =
            welded.try_emplace(key, static_cast<index_t>(soup.points.size()));
        if (added) {
          soup.points.push_back(karvel::Point<3>{
              {double(key[0]) / n, double(key[1]) / n, double(key[2]) / n}});
        }
        grid.push_back(place->second);
      }
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const index_t a = grid[j * (n + 1) + i], b = grid[j * (n + 1) + i + 1];
        const index_t c = grid[(j + 1) * (n + 1) + i + 1],
                      d = grid[(j + 1) * (n + 1) + i];
        soup.triangles.push_back({a, b, c});
        soup.triangles.push_back({a, c, d});
      }
    }
  }
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// A torus of one patch around the z axis: `around` x `across` quads of two triangles,
// tube radius r about a circle of radius R; genus 1, outward.
inline Soup<3> torus_soup(index_t around, index_t across, double R, double r) {
  Soup<3> soup;
  for (index_t i = 0; i < around; ++i) {
    const double u = 2 * M_PI * i / around;
    for (index_t j = 0; j < across; ++j) {
      const double v = 2 * M_PI * j / across;
      const double w = R + r * std::cos(v);
      soup.points.emplace_back(
          std::array<double, 3>{w * std::cos(u), w * std::sin(u), r * std::sin(v)});
    }
  }
  const auto at = [&](index_t i, index_t j) {
    return (i % around) * across + j % across;
  };
  for (index_t i = 0; i < around; ++i) {
    for (index_t j = 0; j < across; ++j) {
      soup.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      soup.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// The relief 0.1 sin(9x) cos(6y) over the grid of the unit square whose lines (from 0 to
// 1) are `lines`, as a scanner leaves it: each cell cut along a diagonal chosen at
// random, points moved sideways by up to `jitter` of their cells, and up or down by up
// to `noise` / 2. Fixed pseudo-random numbers, the same on every run.
inline Soup<3> scanned_relief_soup(const std::vector<double>& lines, double jitter,
                                   double noise) {
  const auto n = static_cast<index_t>(lines.size() - 1);
  const auto random = [](double x, double y) {
    const double value = std::sin(12.9898 * x + 78.233 * y) * 43758.5453;
    return value - std::floor(value);
  };
  Soup<3> soup;
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      double x = lines[i], y = lines[j];
      if (i > 0 && i < n)
        x += (random(x, y) - 0.5) * 2 * jitter * (lines[i + 1] - lines[i]);
      if (j > 0 && j < n)
        y += (random(y, x) - 0.5) * 2 * jitter * (lines[j + 1] - lines[j]);
      const double z = 0.1 * std::sin(9.0 * x) * std::cos(6.0 * y) +
                       noise * (random(x + 0.5, y) - 0.5);
      soup.points.push_back(karvel::Point<3>{{x, y, z}});
    }
  }
  const auto at = [n](index_t i, index_t j) { return j * (n + 1) + i; };
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      if (random(double(i), double(j) + 0.25) < 0.5) {
        soup.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        soup.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      } else {
        soup.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        soup.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// A plate of 5 x 3 x 1 cubes of side `cell` with the cubes (1, 1) and (3, 1) taken out:
// a closed surface of one patch with two holes through it (genus 2), each face of a cube
// two triangles, outward.
inline Soup<3> two_holed_plate_soup(double cell) {
  const auto filled = [](long x, long y, long z) {
    return x >= 0 && x < 5 && y >= 0 && y < 3 && z == 0 &&
           !(y == 1 && (x == 1 || x == 3));
  };
  Soup<3> soup;
  absl::flat_hash_map<std::array<long, 3>, index_t> welded;
  const auto point = [&](const std::array<long, 3>& key) {
    const auto [place, added] =
        welded.try_emplace(key, static_cast<index_t>(soup.points.size()));
    if (added) {
      soup.points.push_back(
          karvel::Point<3>{{cell * key[0], cell * key[1], cell * key[2]}});
    }
    return place->second;
  };
  for (long x = 0; x < 5; ++x) {
    for (long y = 0; y < 3; ++y) {
      if (!filled(x, y, 0)) continue;
      for (int axis = 0; axis < 3; ++axis) {
        for (const long side : {0L, 1L}) {
          std::array<long, 3> cube{x, y, 0}, beside = cube;
          beside[axis] += side ? 1 : -1;
          if (filled(beside[0], beside[1], beside[2])) continue;
          // The face's corner and two directions that turn outward.
          const int u = (axis + 1) % 3, v = (axis + 2) % 3;
          std::array<long, 3> corner = cube;
          corner[axis] += side;
          std::array<long, 3> du{}, dv{};
          du[side ? u : v] = 1;
          dv[side ? v : u] = 1;
          const auto plus = [](std::array<long, 3> a, const std::array<long, 3>& b) {
            for (int k = 0; k < 3; ++k) a[k] += b[k];
            return a;
          };
          const index_t a = point(corner), b = point(plus(corner, du)),
                        c = point(plus(plus(corner, du), dv)),
                        d = point(plus(corner, dv));
          soup.triangles.push_back({a, b, c});
          soup.triangles.push_back({a, c, d});
        }
      }
    }
  }
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// Two open cones of one patch meeting at their apex (vertex 0).
inline Soup<3> two_cones_soup() {
  constexpr index_t segments = 8;
  Soup<3> soup;
  soup.points.emplace_back(std::array<double, 3>{0, 0, 0});
  for (const double z : {1.0, -1.0}) {
    const index_t ring = static_cast<index_t>(soup.points.size());
    for (index_t i = 0; i < segments; ++i) {
      const double angle = 2 * M_PI * i / segments;
      soup.points.emplace_back(
          std::array<double, 3>{std::cos(angle), std::sin(angle), z});
    }
    for (index_t i = 0; i < segments; ++i) {
      soup.triangles.push_back({0, ring + i, ring + (i + 1) % segments});
    }
  }
  soup.patches.assign(soup.triangles.size(), 0);
  return soup;
}

// A mesh cut into labelled patches: the icosphere of 1,280 triangles in two patches that
// alternate in sectors of longitude (each a third of a radian wide) by each triangle's
// centroid. Where the cuts zigzag, a patch touches itself at single vertices.
inline Soup<3> icosphere_sectors_soup() {
  auto soup = icosphere_soup(3);
  for (std::size_t t = 0; t < soup.triangles.size(); ++t) {
    double x = 0, y = 0;
    for (const index_t v : soup.triangles[t]) {
      x += soup.points[v].value(0);
      y += soup.points[v].value(1);
    }
    soup.patches[t] = static_cast<index_t>((std::atan2(y, x) + M_PI) * 3) % 2;
  }
  return soup;
}

// The icosphere of 20 * 4^levels triangles cut along a cube's cells: each triangle goes
// to the cell of the cube face its centroid points at, the face cut into k x k cells by
// equal angles. The cuts zigzag along the triangles' edges.
inline Soup<3> icosphere_cells_soup(int levels, int k) {
  auto soup = icosphere_soup(levels);
  for (std::size_t t = 0; t < soup.triangles.size(); ++t) {
    std::array<double, 3> c{0, 0, 0};
    for (const index_t v : soup.triangles[t]) {
      for (int axis = 0; axis < 3; ++axis) c[axis] += soup.points[v].value(axis);
    }
    int major = 0;
    for (int axis = 1; axis < 3; ++axis) {
      if (std::abs(c[axis]) > std::abs(c[major])) major = axis;
    }
    const int face = 2 * major + (c[major] < 0 ? 1 : 0);
    const auto cell = [&](int axis) {
      const double angle = std::atan(c[axis] / std::abs(c[major]));  // -pi/4 .. pi/4
      return std::clamp(static_cast<int>((angle / (M_PI / 2) + 0.5) * k), 0, k - 1);
    };
    const int u = cell((major + 1) % 3), v = cell((major + 2) % 3);
    soup.patches[t] = static_cast<index_t>((face * k + u) * k + v);
  }
  return soup;
}

// The grid of grid_soup in two patches, alternating in blocks of `block` x `block` cells
// like a chessboard: each patch touches itself at the blocks' corners.
template <index_t D>
Soup<D> checkerboard_soup(index_t n, index_t block) {
  auto soup = grid_soup<D>(n);
  for (std::size_t t = 0; t < soup.triangles.size(); ++t) {
    const index_t cell = static_cast<index_t>(t / 2);
    soup.patches[t] = ((cell % n) / block + (cell / n) / block) % 2;
  }
  return soup;
}

}  // namespace fixtures
