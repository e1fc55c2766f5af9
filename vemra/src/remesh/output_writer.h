#pragma once

// Writes what a remeshing made into the output model: one unique vertex per corner, per
// new line vertex (shared by every surface the line bounds) and per surface vertex of its
// own; where a surface touches itself, its vertices there stay one.

#include <functional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <karvel/basic/uuid.h>
#include <karvel/model/model_copy_mapping.h>

#include "line_set.h"
#include "piece_set.h"
#include "surface_remesher.h"

namespace vemra::isotropic_remeshing {

// `output` holds copies of the input's components (through `mapping`) with empty meshes;
// `surface_result(s)` is what surface s became. With `origins_by_piece`, each output
// surface's origins are listed in `origins_out`, its pieces' in order.
template <typename Model>
void write_remeshed(const Model& input, Model& output,
                    const karvel::ModelCopyMapping& mapping, const LineSet<Model>& lines,
                    const PieceSet<Model>& pieces,
                    const std::function<const SurfaceOutput&(index_t)>& surface_result,
                    const std::vector<std::vector<index_t>>* origins_by_piece,
                    absl::flat_hash_map<karvel::uuid, std::vector<index_t>>& origins_out);

}  // namespace vemra::isotropic_remeshing
