/*
 * Builds a refined background model: the builder copies the input, a Splitter refines the copy's
 * triangulated surfaces to the metric, and the copy's mapping is returned.
 */
#pragma once

#include <vemra/remeshing/detail/background_data.h>
#include <vemra/remeshing/detail/splitter.h>

namespace vemra::detail {

template <typename Builder, typename Modifier, typename Model, index_t D>
karvel::ModelCopyMapping initialize_background_data(const Model& input, Model& background,
                                                    const Metric<D>& metric) {
  Builder builder{background};
  auto mapping = builder.copy(input);
  Splitter<Model, Modifier, D> splitter{background, metric};
  // Runs on the copy alone, so the input's meshes keep their triangles; a throw here leaves the
  // background copied but partly split.
  splitter.split();
  return mapping;
}

}  // namespace vemra::detail
