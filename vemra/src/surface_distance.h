#pragma once

#include <vector>

#include <karvel/model/brep.h>
#include <vemra/measures.h>

#include "remesh/vec3.h"

namespace vemra {

struct FarPoint {
  isotropic_remeshing::Vec3 point;
  double distance;
};

// surface_distance(input, output), and into `far` the sampled points (of either model)
// farther than `limit` from the other, output's samples first, each in its order.
SurfaceDistance surface_distance(const karvel::BRep& input, const karvel::BRep& output,
                                 double limit, std::vector<FarPoint>& far);

}  // namespace vemra
