#pragma once

#include <array>
#include <functional>
#include <vector>

#include "vec3.h"

namespace vemra::isotropic_remeshing {

// The creases of a triangulated surface at the size, each once, by its two vertices: the
// edges whose two triangles' normals part by more than `feature_angle` (radians), unless
// `on_line(a, b)`, less the small sets of them that a scanner's noise leaves over a
// smooth surface. Sharp edges joined to one another are such a set where they reach
// across less than `crease_reach` sizes and form a tree, or one loop around a small patch
// of the surface (a disk of at most `noise_patch_triangles`); a loop around anything
// else, or several loops together, may be the rim of a hole through a plate, which the
// surface would fold over without it. `beside[t][e]`: the triangle across edge e of t,
// or NO_ID. Throws what `size` throws.
std::vector<std::array<index_t, 2>> creases_at_size(
    const std::vector<Vec3>& points, const std::vector<std::array<index_t, 3>>& triangles,
    const std::vector<std::array<index_t, 3>>& beside, double feature_angle,
    const std::function<double(const Vec3&)>& size,
    const std::function<bool(index_t, index_t)>& on_line);

}  // namespace vemra::isotropic_remeshing
