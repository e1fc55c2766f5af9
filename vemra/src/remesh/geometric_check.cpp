// check_geometry(model, input):
//   every triangle of the model, in 3-D coordinates (a section's at z = 0)
//   degenerate: its corners on one line (exact)
//   turned: the input triangles nearest its centroid and its corners, in the same surface
//     (a box tree per input surface), all face the other way: the sign of its normal
//     against each one's, exact for the point one output-edge away along the input's
//     normal (in 2-D, the two orientations)
//   crossing: a box tree over every triangle of the model; each pair whose boxes meet,
//     the lower first, tested exactly (what they share by coordinates is allowed)
//   all three in parallel, one flag per triangle, named in triangle order

#include <vemra/geometric_check.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <tbb/parallel_for.h>

#include <karvel/basic/exception.h>
#include <karvel/geometry/box_tree.h>
#include <karvel/geometry/exact_predicates.h>
#include <karvel/geometry/triangle_intersection.h>
#include <karvel/mesh/triangulated_surface.h>

#include "closest_point.h"

namespace vemra {
namespace {

using karvel::index_t;
using karvel::NO_ID;
using Corners = karvel::Triangle3;
using isotropic_remeshing::Vec3;

constexpr std::size_t named_at_most = 10;  // problems named of each kind

template <index_t D>
Vec3 xyz(const karvel::Point<D>& p) {
  return {p.value(0), p.value(1), D == 3 ? p.value(D - 1) : 0.0};
}

karvel::Box3 box_of(const Corners& t) {
  karvel::Box3 box{t[0], t[0]};
  for (const auto& p : t) {
    for (int axis = 0; axis < 3; ++axis) {
      box.low[axis] = std::min(box.low[axis], p[axis]);
      box.high[axis] = std::max(box.high[axis], p[axis]);
    }
  }
  return box;
}

template <index_t D>
struct Surfaces {
  std::vector<const karvel::Surface<D>*> surfaces;
  std::vector<const karvel::TriangulatedSurface<D>*> meshes;
};

template <typename Model>
Surfaces<Model::dim> surfaces_of(const Model& model) {
  Surfaces<Model::dim> found;
  for (const auto& surface : model.surfaces()) {
    const auto* mesh =
        dynamic_cast<const karvel::TriangulatedSurface<Model::dim>*>(&surface.get_mesh());
    if (!mesh) {
      throw karvel::KarvelException{"[check_geometry] Surface " + surface.id().string() +
                                    " is not triangulated"};
    }
    found.surfaces.push_back(&surface);
    found.meshes.push_back(mesh);
  }
  return found;
}

template <index_t D>
Corners corners_of(const karvel::TriangulatedSurface<D>& mesh, index_t t) {
  const auto v = mesh.triangle_vertices(t);
  return {xyz<D>(mesh.point(v[0])), xyz<D>(mesh.point(v[1])), xyz<D>(mesh.point(v[2]))};
}

// Whether `out` faces against `in`, the input triangle beneath it.
template <index_t D>
bool faces_against(const Corners& out, const Corners& in) {
  if constexpr (D == 2) {
    const auto flat = [](const Corners& t, int i) {
      return karvel::Point2{t[i][0], t[i][1]};
    };
    return karvel::orient2d(flat(out, 0), flat(out, 1), flat(out, 2)) *
               karvel::orient2d(flat(in, 0), flat(in, 1), flat(in, 2)) <
           0;
  } else {
    using namespace isotropic_remeshing;
    const Vec3 normal = cross(in[1] - in[0], in[2] - in[0]);
    const double length = norm(normal);
    if (!(length > 0)) return false;  // a flat input triangle faces no way
    double edge = 0;
    for (int i = 0; i < 3; ++i) edge = std::max(edge, distance(out[i], out[(i + 1) % 3]));
    return karvel::orient3d(out[0], out[1], out[2], out[0] + normal * (edge / length)) <
           0;
  }
}

template <typename Model>
GeometryReport check(const Model& model, const Model& input) {
  constexpr index_t D = Model::dim;
  const auto out = surfaces_of(model);
  const auto in = surfaces_of(input);
  if (out.meshes.size() != in.meshes.size()) {
    throw karvel::KarvelException{
        "[check_geometry] The model has " + std::to_string(out.meshes.size()) +
        " surfaces, its input " + std::to_string(in.meshes.size())};
  }
  // Every triangle of the model, surface after surface.
  std::vector<Corners> triangles;
  std::vector<std::pair<index_t, index_t>> where;  // (surface, triangle)
  for (index_t s = 0; s < out.meshes.size(); ++s) {
    for (index_t t = 0; t < out.meshes[s]->nb_polygons(); ++t) {
      triangles.push_back(corners_of(*out.meshes[s], t));
      where.push_back({s, t});
    }
  }
  const std::size_t n = triangles.size();
  std::vector<karvel::Box3> boxes(n);
  std::vector<char> degenerate(n), turned(n);
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
    boxes[i] = box_of(triangles[i]);
    degenerate[i] = karvel::is_degenerate(triangles[i]);
  });

  // Turned: against the nearest input triangle of the same surface.
  for (index_t s = 0; s < in.meshes.size(); ++s) {
    const auto& mesh = *in.meshes[s];
    std::vector<Corners> under(mesh.nb_polygons());
    std::vector<karvel::Box3> under_boxes(mesh.nb_polygons());
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      under[t] = corners_of(mesh, t);
      under_boxes[t] = box_of(under[t]);
    }
    const karvel::BoxTree tree{std::move(under_boxes)};
    const auto first = static_cast<std::size_t>(
        std::lower_bound(where.begin(), where.end(), std::pair<index_t, index_t>{s, 0}) -
        where.begin());
    const std::size_t end = first + out.meshes[s]->nb_polygons();
    tbb::parallel_for(first, end, [&](std::size_t i) {
      if (degenerate[i]) return;
      const auto& t = triangles[i];
      const Vec3 centroid{(t[0][0] + t[1][0] + t[2][0]) / 3,
                          (t[0][1] + t[1][1] + t[2][1]) / 3,
                          (t[0][2] + t[1][2] + t[2][2]) / 3};
      const auto faces_against_at = [&](const Vec3& at) {
        const index_t nearest = tree.nearest(at, [&](index_t u) {
          const Vec3 p = isotropic_remeshing::closest_point_on_triangle(
              at, under[u][0], under[u][1], under[u][2]);
          const Vec3 d = isotropic_remeshing::operator-(p, at);
          return isotropic_remeshing::dot(d, d);
        });
        return nearest != NO_ID && faces_against<D>(t, under[nearest]);
      };
      // Against the input at its centroid and at each corner: a chord across a rounded
      // edge thinner than itself faces one side there and the other side here. The
      // centroid first: nearly every triangle is let go there.
      turned[i] = faces_against_at(centroid) && faces_against_at(t[0]) &&
                  faces_against_at(t[1]) && faces_against_at(t[2]);
    });
  }

  // Crossing: each pair once, from its lower triangle; the first partner named.
  const karvel::BoxTree tree{boxes};
  std::vector<std::uint32_t> crossings(n, 0);
  std::vector<std::size_t> partner(n, n);
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
    const index_t i = tree.spatial_order()[k];
    if (degenerate[i]) return;
    tree.for_each_overlapping(boxes[i], [&](index_t j) {
      if (j <= i || degenerate[j]) return;
      if (!karvel::triangles_meet_improperly(triangles[i], triangles[j])) return;
      ++crossings[i];
      partner[i] = std::min<std::size_t>(partner[i], j);
    });
  });

  GeometryReport report;
  const auto name = [&](std::size_t i) {
    return "surface " + out.surfaces[where[i].first]->id().string() + " triangle " +
           std::to_string(where[i].second);
  };
  std::array<std::size_t, 3> named{};
  for (std::size_t i = 0; i < n; ++i) {
    report.degenerate += degenerate[i] ? 1 : 0;
    report.turned += turned[i] ? 1 : 0;
    report.crossing_pairs += crossings[i];
    if (degenerate[i] && named[0]++ < named_at_most) {
      report.problems.push_back(name(i) + " is flat: its corners are on one line");
    }
    if (turned[i] && named[1]++ < named_at_most) {
      report.problems.push_back(name(i) + " is turned against the input beneath it");
    }
    if (crossings[i] > 0 && named[2]++ < named_at_most) {
      report.problems.push_back(name(i) + " and " + name(partner[i]) +
                                " meet other than at what they share");
    }
  }
  return report;
}

}  // namespace

GeometryReport check_geometry(const karvel::BRep& model, const karvel::BRep& input) {
  return check(model, input);
}
GeometryReport check_geometry(const karvel::Section& model,
                              const karvel::Section& input) {
  return check(model, input);
}

}  // namespace vemra
