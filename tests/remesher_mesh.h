#pragma once

// A soup in the remesher's own terms: points, triangles, and each triangle's neighbour
// across each edge, for the tests of its parts.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "fixtures.h"
#include "remesh/vec3.h"

namespace fixtures {

struct RemesherMesh {
  std::vector<vemra::isotropic_remeshing::Vec3> points;
  std::vector<std::array<karvel::index_t, 3>> triangles, beside;
};

inline RemesherMesh remesher_mesh(const Soup<3>& soup) {
  using karvel::index_t;
  RemesherMesh mesh;
  for (const auto& p : soup.points) mesh.points.push_back(p.values());
  mesh.triangles = soup.triangles;
  absl::flat_hash_map<std::uint64_t, std::pair<index_t, int>> edge_of;
  mesh.beside.assign(mesh.triangles.size(),
                     {karvel::NO_ID, karvel::NO_ID, karvel::NO_ID});
  for (index_t t = 0; t < mesh.triangles.size(); ++t) {
    for (int e = 0; e < 3; ++e) {
      const index_t a = mesh.triangles[t][e], b = mesh.triangles[t][(e + 1) % 3];
      const auto [found, added] =
          edge_of.try_emplace(vemra::isotropic_remeshing::edge_key(a, b), t, e);
      if (added) continue;
      mesh.beside[t][e] = found->second.first;
      mesh.beside[found->second.first][found->second.second] = t;
    }
  }
  return mesh;
}

}  // namespace fixtures
