/*
 * Maps each component's mesh vertices to unique vertices shared across the model, and back. Per
 * component slot, slots_ holds each vertex's unique index, with shared_flag set when that unique
 * vertex has more than one (slot, vertex) entry. Per unique vertex, heads_ starts a singly linked
 * chain through entries_, and removed entries are reused through free_entries_. link and unlink
 * keep both directions and the flags in step on each single change; the renumbering operations
 * rewrite slots_ and then let rebuild_chains recreate every chain and flag from it. A slot must be
 * registered before its vertices can be set.
 */
#include <karvel/model/vertex_identifier.h>

#include <karvel/basic/exception.h>

namespace karvel {

index_t VertexIdentifier::component_slot(const uuid& component) const {
  return components_.find(component);
}

index_t VertexIdentifier::unique_vertex(const ComponentMeshVertex& vertex) const {
  const index_t slot = component_slot(vertex.component_id.id);
  // component_slot answers NO_ID for a component never registered, and that answer is passed on
  // here instead of indexing with it.
  return slot == NO_ID ? NO_ID : unique_vertex(slot, vertex.vertex);
}

std::vector<ComponentMeshVertex> VertexIdentifier::component_mesh_vertices(
    index_t unique_vertex) const {
  std::vector<ComponentMeshVertex> result;
  // Entries come in chain order: link adds at the head, so the most recently linked vertex comes
  // first, and after rebuild_chains later slots and vertices come first.
  for (const auto& entry : slot_vertices(unique_vertex)) {
    result.push_back({components_.component(entry.slot), entry.vertex});
  }
  return result;
}

VertexIdentifier::SlotVertices VertexIdentifier::slot_vertices(
    index_t unique_vertex) const {
  SlotVertices result;
  for (index_t e = heads_[unique_vertex]; e != NO_ID; e = entries_[e].next) {
    result.push_back({entries_[e].slot, entries_[e].vertex});
  }
  return result;
}

// When the unique vertex has several vertices in the slot, the one nearest the chain's head is
// returned; NO_ID when it has none there.
index_t VertexIdentifier::vertex_in_slot(index_t unique_vertex, index_t slot) const {
  for (index_t e = heads_[unique_vertex]; e != NO_ID; e = entries_[e].next) {
    if (entries_[e].slot == slot) return entries_[e].vertex;
  }
  return NO_ID;
}

index_t VertexIdentifier::register_component(const ComponentID& component,
                                             ModelBuilderKey) {
  // Registering a component twice returns its existing slot and adds nothing.
  const index_t known = components_.find(component.id);
  if (known != NO_ID) return known;
  // slots_ grows before the component table; if that insert throws, the pop keeps the two the same
  // length.
  slots_.push_back({});
  try {
    components_.insert(component);
  } catch (...) {
    slots_.pop_back();
    throw;
  }
  return nb_slots() - 1;
}

index_t VertexIdentifier::create_unique_vertices(index_t count, ModelBuilderKey) {
  const index_t first = nb_unique_vertices();
  // Keeps first + count below shared_flag - 1, so no unique index handed out reaches shared_flag;
  // e.g. with first = 10 any count of shared_flag - 11 or more is refused.
  if (count >= shared_flag - 1 - first) {
    throw KarvelException{
        "[VertexIdentifier::create_unique_vertices] A model holds fewer than " +
        std::to_string(shared_flag - 1) + " unique vertices"};
  }
  if (count == 1) {
    heads_.push_back(NO_ID);  // one per split: keep it cheap
  } else {
    heads_.resize(heads_.size() + count, NO_ID);
  }
  return first;
}

void VertexIdentifier::flag_chain(index_t unique_vertex) {
  const index_t first = heads_[unique_vertex];
  // Shared means two or more entries; a single remaining entry gets its flag cleared, so unlinking
  // down to one vertex also unshares it.
  const bool shared = first != NO_ID && entries_[first].next != NO_ID;
  for (index_t e = first; e != NO_ID; e = entries_[e].next) {
    index_t& stored = slots_[entries_[e].slot][entries_[e].vertex];
    stored = shared ? stored | shared_flag : stored & ~shared_flag;
  }
}

void VertexIdentifier::unlink(index_t unique_vertex, index_t slot, index_t vertex) {
  // The walk holds a pointer to the link itself, the heads_ element or a previous entry's next, so
  // removing the head and removing a middle entry are the same splice; a pair not in the chain
  // changes nothing.
  index_t* link = &heads_[unique_vertex];
  while (*link != NO_ID) {
    const index_t e = *link;
    if (entries_[e].slot == slot && entries_[e].vertex == vertex) {
      *link = entries_[e].next;
      free_entries_.push_back(e);
      flag_chain(unique_vertex);
      return;
    }
    link = &entries_[e].next;
  }
}

void VertexIdentifier::link(index_t unique_vertex, index_t slot, index_t vertex) {
  // The new entry goes in front of the current head, so linking costs the same whatever the
  // chain's length.
  const Entry entry{slot, vertex, heads_[unique_vertex]};
  if (free_entries_.empty()) {
    entries_.push_back(entry);
    heads_[unique_vertex] = static_cast<index_t>(entries_.size() - 1);
  } else {
    const index_t e = free_entries_.back();
    free_entries_.pop_back();
    entries_[e] = entry;
    heads_[unique_vertex] = e;
  }
  // The common case, a vertex that a split just created alone, has nothing to flag.
  if (entry.next != NO_ID) flag_chain(unique_vertex);
}

void VertexIdentifier::set_unique_vertex(index_t slot, index_t vertex,
                                         index_t unique_vertex, ModelBuilderKey) {
  if (slot >= nb_slots() ||
      (unique_vertex != NO_ID && unique_vertex >= nb_unique_vertices())) {
    throw KarvelException{"[VertexIdentifier::set_unique_vertex] Slot " +
                          std::to_string(slot) + " or unique vertex " +
                          std::to_string(unique_vertex) + " is out of range"};
  }
  auto& vertices = slots_[slot];
  // A vertex past the end grows the slot with NO_ID holes, which have no chain entries.
  if (vertex == vertices.size()) {
    vertices.push_back(NO_ID);  // the common case: a vertex just created
  } else if (vertex > vertices.size()) {
    vertices.resize(vertex + 1, NO_ID);
  }
  // The stored value may carry shared_flag; comparing without it makes setting the same unique
  // vertex again a no-op that leaves the chains untouched.
  const index_t previous = without_flag(vertices[vertex]);
  if (previous == unique_vertex) return;
  // Leaving the old chain first recomputes its flags without this vertex; the plain index is then
  // stored, and link sets the flag if the new chain is shared.
  if (previous != NO_ID) unlink(previous, slot, vertex);
  vertices[vertex] = unique_vertex;
  if (unique_vertex != NO_ID) link(unique_vertex, slot, vertex);
}

index_t VertexIdentifier::create_unique_vertices_for(index_t slot, index_t first_vertex,
                                                     index_t count, ModelBuilderKey key) {
  if (slot >= nb_slots()) {
    throw KarvelException{"[VertexIdentifier::create_unique_vertices_for] Slot " +
                          std::to_string(slot) + " is out of range"};
  }
  auto& vertices = slots_[slot];
  // Room first: a failure leaves the identifier as it was.
  entries_.make_room(count);
  if (vertices.size() < std::size_t(first_vertex) + count)
    vertices.resize(std::size_t(first_vertex) + count, NO_ID);
  const index_t first_unique = create_unique_vertices(count, key);
  // Each unique vertex here is new and its chain empty, so link adds one entry and flags nothing.
  for (index_t k = 0; k < count; ++k) {
    vertices[first_vertex + k] = first_unique + k;
    link(first_unique + k, slot, first_vertex + k);
  }
  return first_unique;
}

void VertexIdentifier::rebuild_chains() {
  // Everything is recreated from slots_: entries are packed with none free, each chain lists its
  // vertices in reverse slot and vertex order, and the last pass recomputes every flag, so stale
  // flags in slots_ do not matter.
  heads_.assign(heads_.size(), NO_ID);
  entries_.clear();
  free_entries_.clear();
  for (index_t slot = 0; slot < nb_slots(); ++slot) {
    const auto& vertices = slots_[slot];
    for (index_t v = 0; v < vertices.size(); ++v) {
      const index_t unique = without_flag(vertices[v]);
      if (unique == NO_ID) continue;
      entries_.push_back({slot, v, heads_[unique]});
      heads_[unique] = static_cast<index_t>(entries_.size() - 1);
    }
  }
  for (index_t unique = 0; unique < nb_unique_vertices(); ++unique) flag_chain(unique);
}

void VertexIdentifier::update_component_vertices(index_t slot,
                                                 const std::vector<index_t>& old_to_new,
                                                 ModelBuilderKey) {
  auto& vertices = slots_[slot];
  UniqueVertices renumbered;
  // old_to_new maps old vertex numbers to new ones, NO_ID dropping a vertex; e.g. {2, NO_ID, 0}
  // over {u5, u7, u9} gives {u9, NO_ID, u5}, and u7 loses this slot's entry. The slot ends at the
  // highest new number kept.
  for (index_t old = 0; old < old_to_new.size() && old < vertices.size(); ++old) {
    const index_t now = old_to_new[old];
    if (now == NO_ID) continue;
    if (now >= renumbered.size()) renumbered.resize(now + 1, NO_ID);
    renumbered[now] = vertices[old];
  }
  vertices = std::move(renumbered);
  // Entries still name old vertex numbers, so all chains are rebuilt, not only this slot's.
  rebuild_chains();
}

void VertexIdentifier::delete_unused_unique_vertices(ModelBuilderKey) {
  std::vector<index_t> old_to_new(heads_.size(), NO_ID);
  index_t kept = 0;
  for (index_t u = 0; u < heads_.size(); ++u) {
    // A unique vertex survives only if some slot vertex is linked to it; survivors keep their
    // order, e.g. heads {e0, NO_ID, e3} gives old_to_new {0, NO_ID, 1}.
    if (heads_[u] != NO_ID) old_to_new[u] = kept++;
  }
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    for (auto& unique : slots_[slot]) {
      // Flags are stripped here and restored by rebuild_chains.
      if (unique != NO_ID) unique = old_to_new[without_flag(unique)];
    }
  }
  heads_.resize(kept);
  rebuild_chains();
}

}  // namespace karvel
