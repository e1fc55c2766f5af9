#pragma once

#include <karvel/mesh/triangulated_surface.h>

namespace vemra {

// Calls `visit(mesh)` for every triangulated surface of a model.
template <typename Model, typename Visit>
void for_each_mesh(const Model& model, Visit visit) {
  for (const auto& surface : model.surfaces()) {
    if (const auto* mesh = dynamic_cast<const karvel::TriangulatedSurface<Model::dim>*>(
            &surface.get_mesh())) {
      visit(*mesh);
    }
  }
}

}  // namespace vemra
