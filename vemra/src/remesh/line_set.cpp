/*
 * Turns the model's lines into chains ready for resampling. The constructor numbers each line in
 * the order input_.lines() yields it. It chains the line with chain_of(), starting at a corner
 * vertex where it has one, and flags the chain vertices that must stay: corners and sharp turns.
 * resample() later passes each line's chain, flags and turn scale to the free resample() and
 * stores the new vertices in the line. It reads chain_points and kept, so it only works on lines
 * the constructor has already chained.
 */
#include "line_set.h"

#include <cmath>

namespace vemra::isotropic_remeshing {

using karvel::ComponentType;
using karvel::NO_ID;

template <typename Model>
LineSet<Model>::LineSet(const Model& input, double feature_angle,
                        std::function<double(const Vec3&)> size)
    : input_{input}, feature_angle_{feature_angle}, size_{std::move(size)} {
  for (const auto& line : input_.lines()) model_lines_.push_back(&line);
  index_t index = 0;
  // index_of() returns these numbers, so a line's number is its place in input_.lines().
  for (const auto* line : model_lines_) index_[line->id()] = index++;
  lines_.resize(model_lines_.size());
  for (index_t l = 0; l < model_lines_.size(); ++l) chain_model_line(l);
}

template <typename Model>
void LineSet<Model>::chain_model_line(index_t l) {
  const auto& line = *model_lines_[l];
  const auto& mesh = line.mesh();
  // A line with no slot has no unique vertices, so it can neither start at a corner nor keep one.
  const index_t slot = input_.component_slot(line.id());
  index_t start = NO_ID;
  // The first vertex held by a corner becomes the start; with none, start stays NO_ID and
  // chain_of() picks its own start.
  for (index_t v = 0; v < mesh.nb_vertices() && start == NO_ID; ++v) {
    const index_t u = slot == NO_ID ? NO_ID : input_.unique_vertex(slot, v);
    if (u != NO_ID && is_corner(u)) start = v;
  }
  const auto chain = isotropic_remeshing::chain_of(mesh, start);
  auto& data = lines_[l];
  data.chain = chain.vertices;
  data.closed = chain.closed;
  // Only a line with exactly one incidence and no embeddings reads its turns at the size; every
  // other line keeps the vertex scale.
  if (input_.incidences(line.id()).size() == 1 && input_.embeddings(line.id()).empty())
    data.turn_scale = TurnScale::size;
  const std::size_t n = data.chain.size();
  data.kept.assign(n, false);
  data.unique.assign(n, NO_ID);
  // A loop's chain repeats its first vertex, so both its ends get the same point and unique
  // vertex.
  for (std::size_t k = 0; k < n; ++k) {
    data.chain_points.push_back(
        isotropic_remeshing::to_vec3<D>(mesh.point(data.chain[k])));
    data.unique[k] = slot == NO_ID ? NO_ID : input_.unique_vertex(slot, data.chain[k]);
    if (data.unique[k] != NO_ID && is_corner(data.unique[k])) data.kept[k] = true;
  }
  // This must come after the loop, since sharp_turns() reads chain_points and turn_scale.
  keep_sharp_turns(data);
}

template <typename Model>
bool LineSet<Model>::is_corner(index_t unique) const {
  for (const auto& held : input_.slot_vertices(unique)) {
    if (input_.slot_component(held.slot).type == ComponentType::corner) return true;
  }
  return false;
}

template <typename Model>
void LineSet<Model>::keep_sharp_turns(Line& data) const {
  for (const std::size_t k :
       sharp_turns(data.chain_points, feature_angle_, size_, data.turn_scale))
    data.kept[k] = true;
}

template <typename Model>
void LineSet<Model>::resample(index_t l) {
  auto& data = lines_[l];
  // kept is taken by value, so the ends and long-edge ends that resample() forces stay out of
  // data.kept.
  data.points = isotropic_remeshing::resample(data.chain_points, data.kept, data.closed,
                                              feature_angle_, size_, data.turn_scale);
}

template class LineSet<karvel::BRep>;
template class LineSet<karvel::Section>;

}  // namespace vemra::isotropic_remeshing
