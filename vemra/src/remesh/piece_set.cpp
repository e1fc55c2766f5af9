/*
 * Builds every surface's pieces and the line entries they hold, for both model kinds. The
 * constructor runs cut_surfaces once, in three passes: first, in parallel, each surface's arrays
 * and crease cut; then, serially, each parting chain is added to the line set and flags the
 * vertices that model lines and it must keep; then, in parallel, each surface's pieces. add_piece
 * then numbers the pieces in surface order and records which lines each one holds. input_of turns
 * a piece into the remesher's input, and make_whole later replaces a surface's pieces with one
 * piece of all its triangles.
 */
#include "piece_set.h"

#include <algorithm>
#include <utility>

#include <karvel/basic/exception.h>

#include "parallel_blocks.h"

namespace vemra::isotropic_remeshing {

using karvel::ComponentType;
using karvel::NO_ID;

template <typename Model>
PieceSet<Model>::PieceSet(const Model& input, LineSet<Model>& lines, double feature_angle,
                          std::function<double(const Vec3&)> size)
    : input_{input},
      lines_{lines},
      feature_angle_{feature_angle},
      size_{std::move(size)} {
  // Surface numbers s used throughout are positions in the model's surface order.
  for (const auto& surface : input_.surfaces()) surfaces_.push_back(&surface);
  cut_surfaces();
}

template <typename Model>
const karvel::TriangulatedSurface<PieceSet<Model>::D>& PieceSet<Model>::triangulated(
    index_t s) const {
  // A reference dynamic_cast throws std::bad_cast when the mesh is not triangulated.
  return dynamic_cast<const karvel::TriangulatedSurface<D>&>(surfaces_[s]->get_mesh());
}

template <typename Model>
typename PieceSet<Model>::SurfaceArrays PieceSet<Model>::arrays_of(index_t s) const {
  const auto& mesh = triangulated(s);
  SurfaceArrays arrays;
  arrays.points.reserve(mesh.nb_vertices());
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    arrays.points.push_back(to_vec3<D>(mesh.point(v)));
  }
  arrays.triangles.reserve(mesh.nb_polygons());
  arrays.beside.reserve(mesh.nb_polygons());
  for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
    arrays.triangles.push_back(mesh.triangle_vertices(t));
    arrays.beside.push_back(mesh.triangle_adjacents(t));
  }
  // The model gives each fan of a vertex where the surface touches itself a vertex of
  // its own, all at one unique vertex.
  const index_t slot = input_.component_slot(surfaces_[s]->id());
  for (index_t v = 0; v < mesh.nb_vertices() && slot != NO_ID; ++v) {
    const index_t unique = input_.unique_vertex(slot, v);
    if (unique == NO_ID || input_.held_alone(slot, v)) continue;
    index_t copies = 0;
    input_.for_each_vertex_in_slot(unique, slot, [&copies](index_t) { ++copies; });
    // Vertices are pushed in increasing order, so pinched is sorted; cut's binary_search relies on
    // that.
    if (copies > 1) arrays.pinched.push_back(v);
  }
  return arrays;
}

template <typename Model>
index_t PieceSet<Model>::unique_of(index_t s, index_t vertex) const {
  const index_t slot = input_.component_slot(surfaces_[s]->id());
  // A surface without a slot has no unique vertices, and every lookup through it gives NO_ID.
  return slot == NO_ID ? NO_ID : input_.unique_vertex(slot, vertex);
}

template <typename Model>
void PieceSet<Model>::cut_surfaces() {
  // The model lines through each input unique vertex: (line, chain index).
  OnLines on_lines;
  // Vertices without a unique vertex are left out, so NO_ID is never a key and a find on it
  // misses.
  for (index_t l = 0; l < lines_.nb_model_lines(); ++l) {
    const auto& unique = lines_[l].unique;
    for (index_t k = 0; k < unique.size(); ++k) {
      if (unique[k] != NO_ID) on_lines[unique[k]].push_back({l, k});
    }
  }
  std::vector<SurfaceArrays> arrays(surfaces_.size());
  std::vector<CreaseCut> cuts(surfaces_.size());
  pinched_.resize(surfaces_.size());
  // Block 1 gives each surface a task of its own: one surface's work is large and uneven.
  for_each_item(
      surfaces_.size(),
      [&](std::size_t s) {
        arrays[s] = arrays_of(index_t(s));
        // Sections are never cut, so their cut stays empty and falls to the single region below.
        if (D == 3) cuts[s] = cut(index_t(s), arrays[s], on_lines);
        // Parts that only touch at vertices stay one piece: no crease parts them.
        if (cuts[s].chains.empty()) {
          cuts[s].regions.assign(1, std::vector<index_t>(arrays[s].triangles.size()));
          for (index_t t = 0; t < arrays[s].triangles.size(); ++t) {
            cuts[s].regions[0][t] = t;
          }
        }
      },
      1);
  // The parting chains as lines, numbered in surface order.
  std::vector<index_t> first_crease(surfaces_.size() + 1);
  // Serial because add and the kept flags write shared line data; the line numbers come out
  // grouped by surface, and [first_crease[s], first_crease[s + 1]) are surface s's creases.
  for (index_t s = 0; s < surfaces_.size(); ++s) {
    first_crease[s] = static_cast<index_t>(lines_.size());
    for (const auto& chain : cuts[s].chains) {
      typename LineSet<Model>::Line data;
      data.chain = chain.vertices;
      data.closed = chain.closed;
      data.crease_of = s;
      const std::size_t n = data.chain.size();
      data.unique.assign(n, NO_ID);
      data.kept.assign(n, false);
      for (std::size_t k = 0; k < n; ++k) {
        data.chain_points.push_back(arrays[s].points[data.chain[k]]);
        // Where it meets a model line, both keep the vertex; a corner stays.
        const index_t u = unique_of(s, data.chain[k]);
        // A chain vertex that lies on several model lines flags each of them.
        const auto found = u == NO_ID ? on_lines.end() : on_lines.find(u);
        if (found != on_lines.end()) {
          data.kept[k] = true;
          for (const auto& [line, j] : found->second) lines_[line].kept[j] = true;
        } else if (u != NO_ID && lines_.is_corner(u)) {
          data.kept[k] = true;
        }
      }
      // The sharp turns are flagged after the meetings and corners, on the flags already set.
      lines_.keep_sharp_turns(data);
      lines_.add(std::move(data));
    }
  }
  first_crease[surfaces_.size()] = static_cast<index_t>(lines_.size());
  // The pieces, and which of them holds each line edge and line vertex.
  std::vector<std::vector<Piece>> pieces(surfaces_.size());
  whole_.resize(surfaces_.size());
  for_each_item(
      surfaces_.size(),
      [&](std::size_t s) {
        // first_crease[s + 1] is where the next surface's creases begin, which is the end of this
        // surface's.
        pieces[s] = make_pieces(index_t(s), arrays[s], std::move(cuts[s].regions),
                                first_crease[s], first_crease[s + 1]);
        pinched_[s] = std::move(arrays[s].pinched);
        // A surface left in one piece gets no ClosestPoint, and whole() then gives null for it.
        if (pieces[s].size() > 1) {
          whole_[s] = std::make_unique<ClosestPoint>(std::move(arrays[s].points),
                                                     std::move(arrays[s].triangles),
                                                     std::move(arrays[s].beside));
        }
        // The arrays are released once used; make_whole builds them again when it needs them.
        arrays[s] = {};
      },
      1);
  surface_pieces_.resize(surfaces_.size());
  for (index_t s = 0; s < surfaces_.size(); ++s) {
    // Pieces are added in surface order and each surface's in its own order, so of_surface lists
    // increasing indices.
    for (auto& piece : pieces[s]) add_piece(std::move(piece));
  }
}

template <typename Model>
CreaseCut PieceSet<Model>::cut(index_t s, const SurfaceArrays& arrays,
                               const OnLines& on_lines) const {
  // Whether (a, b) is an edge of a model line (a closed chain repeats its first).
  const auto on_line = [&](index_t a, index_t b) {
    const auto found_a = on_lines.find(unique_of(s, a));
    const auto found_b = on_lines.find(unique_of(s, b));
    if (found_a == on_lines.end() || found_b == on_lines.end()) return false;
    for (const auto& [line, k] : found_a->second) {
      for (const auto& [other, j] : found_b->second) {
        // Chain indices next to each other on one line make an edge. A pinched vertex's unique
        // vertex can sit at several places, so every pair is tried.
        if (other == line && (j == k + 1 || k == j + 1)) return true;
      }
    }
    return false;
  };
  // Where the surface touches itself, each chain through there ends: it stays.
  const auto is_stop = [&](index_t v) {
    const index_t u = unique_of(s, v);
    return (u != NO_ID && (on_lines.contains(u) || lines_.is_corner(u))) ||
           std::binary_search(arrays.pinched.begin(), arrays.pinched.end(), v);
  };
  return cut_at_creases(arrays.points, arrays.triangles, arrays.beside, feature_angle_,
                        size_, on_line, is_stop);
}

template <typename Model>
std::vector<typename PieceSet<Model>::Piece> PieceSet<Model>::make_pieces(
    index_t s, const SurfaceArrays& arrays, std::vector<std::vector<index_t>> regions,
    index_t first_crease, index_t end_crease) const {
  std::vector<Piece> pieces;
  // Each region's triangles become one PieceMesh, holding its own points, corners and neighbours,
  // and the surface's numbers of its vertices and triangles.
  for (auto& mesh : split_into_pieces(arrays.points, arrays.triangles, arrays.beside,
                                      std::move(regions))) {
    pieces.push_back({s, std::move(mesh), {}, {}, {}, true});
  }
  std::vector<index_t> region_of(arrays.triangles.size());
  // Maps each surface triangle to the piece whose mesh lists it.
  for (index_t r = 0; r < pieces.size(); ++r) {
    for (const index_t t : pieces[r].mesh.triangles) region_of[t] = r;
  }
  const auto& surface = *surfaces_[s];
  const index_t slot = input_.component_slot(surface.id());
  // The surface's copies of vertex k of model line l.
  const auto surface_vertices = [&](index_t l, index_t k) {
    absl::InlinedVector<index_t, 2> found;
    const index_t unique = lines_[l].unique[k];
    if (slot != NO_ID && unique != NO_ID) {
      input_.for_each_vertex_in_slot(unique, slot,
                                     [&found](index_t v) { found.push_back(v); });
    }
    return found;
  };
  const auto model_lines = [&](const auto& visit) {
    for (const auto& related :
         {input_.boundaries(surface.id()), input_.internals(surface.id())}) {
      for (const auto& component : related) {
        if (component.type == ComponentType::line) visit(component);
      }
    }
  };
  // Each line edge's first triangle, and its place in it: only edges between line
  // vertices are looked up.
  std::vector<bool> on_line(arrays.points.size(), false);
  for (index_t l = first_crease; l < end_crease; ++l) {
    for (const index_t v : lines_[l].chain) on_line[v] = true;
  }
  model_lines([&](const karvel::ComponentID& component) {
    const index_t l = lines_.index_of(component.id);
    for (index_t k = 0; k < lines_[l].chain.size(); ++k) {
      for (const index_t v : surface_vertices(l, k)) on_line[v] = true;
    }
  });
  absl::flat_hash_map<std::uint64_t, std::pair<index_t, int>> edge_triangle;
  for (index_t t = 0; t < arrays.triangles.size(); ++t) {
    const auto& v = arrays.triangles[t];
    for (int e = 0; e < 3; ++e) {
      const index_t a = v[e], b = v[(e + 1) % 3];
      // try_emplace keeps the lowest-numbered triangle for an edge; both of its sides are reached
      // through beside.
      if (on_line[a] && on_line[b]) edge_triangle.try_emplace(edge_key(a, b), t, e);
    }
  }
  // The pieces around each vertex.
  std::vector<absl::InlinedVector<index_t, 2>> vertex_pieces(arrays.points.size());
  for (index_t r = 0; r < pieces.size(); ++r) {
    for (const index_t v : pieces[r].mesh.vertices) vertex_pieces[v].push_back(r);
  }
  // Needs each piece's mesh.vertices to be increasing; v must be one of them.
  const auto local = [&](index_t r, index_t v) {
    const auto& vertices = pieces[r].mesh.vertices;
    return static_cast<index_t>(std::lower_bound(vertices.begin(), vertices.end(), v) -
                                vertices.begin());
  };
  // A pinched vertex is fixed in every piece around it.
  for (const index_t v : arrays.pinched) {
    for (const index_t r : vertex_pieces[v])
      pieces[r].fixed_vertices.push_back(local(r, v));
  }
  const auto add_edge = [&](index_t r, index_t from, index_t to, index_t l, index_t k) {
    pieces[r].line_edges.push_back({local(r, from), local(r, to), l, k});
    pieces[r].line_vertices.push_back({local(r, from), l, k});
    pieces[r].line_vertices.push_back({local(r, to), l, k + 1});
  };
  // Every piece that holds it: a piece can touch a line at a vertex alone.
  const auto add_vertex = [&](index_t v, index_t l, index_t k) {
    for (const index_t r : vertex_pieces[v])
      pieces[r].line_vertices.push_back({local(r, v), l, k});
  };
  for (index_t l = first_crease; l < end_crease; ++l) {
    const auto& chain = lines_[l].chain;
    for (index_t k = 0; k + 1 < chain.size(); ++k) {
      const auto [t, e] = edge_triangle.at(edge_key(chain[k], chain[k + 1]));
      add_edge(region_of[t], chain[k], chain[k + 1], l, k);
      // A parting crease borders a piece on each side, so both the first triangle and its
      // neighbour across edge e get the edge, each in its own numbers.
      add_edge(region_of[arrays.beside[t][e]], chain[k], chain[k + 1], l, k);
    }
    // Every chain vertex, the ends included, is added to every piece around it, so a piece that
    // only touches the chain at a vertex still holds it.
    for (index_t k = 0; k < chain.size(); ++k) add_vertex(chain[k], l, k);
  }
  model_lines([&](const karvel::ComponentID& component) {
    const index_t l = lines_.index_of(component.id);
    const auto& chain = lines_[l].chain;
    for (index_t k = 0; k + 1 < chain.size(); ++k) {
      const std::pair<index_t, int>* held = nullptr;
      index_t from = NO_ID, to = NO_ID;
      for (const index_t a : surface_vertices(l, k)) {
        for (const index_t b : surface_vertices(l, k + 1)) {
          const auto found = edge_triangle.find(edge_key(a, b));
          // Of the copies' pairs, only the first edge found is kept, and only the piece of its
          // triangle gets the line edge.
          if (!held && found != edge_triangle.end()) {
            held = &found->second;
            from = a;
            to = b;
          }
        }
      }
      if (!held) {
        throw karvel::KarvelException{"[remesh] Line " + component.id.string() +
                                      " has an edge that surface " +
                                      surface.id().string() + " does not hold"};
      }
      // Model line edges go to one piece only: a crease is not parted along one.
      add_edge(region_of[held->first], from, to, l, k);
    }
    for (index_t k = 0; k < chain.size(); ++k) {
      // Every copy of each line vertex goes to every piece around it, at a pinched point as well.
      for (const index_t v : surface_vertices(l, k)) add_vertex(v, l, k);
    }
  });
  return pieces;
}

template <typename Model>
void PieceSet<Model>::add_piece(Piece piece) {
  const auto p = static_cast<index_t>(pieces_.size());
  surface_pieces_[piece.surface].push_back(p);
  // Grown on each call, since lines may have been added since the last piece.
  line_pieces_.resize(lines_.size());
  for (const auto& held : piece.line_vertices) {
    auto& list = line_pieces_[held.line];
    // All of piece p's entries are handled together, so comparing with the back is enough to list
    // p once per line.
    if (list.empty() || list.back() != p) list.push_back(p);
  }
  pieces_.push_back(std::move(piece));
}

template <typename Model>
SurfaceInput PieceSet<Model>::input_of(index_t p) const {
  const Piece& piece = pieces_[p];
  SurfaceInput in;
  in.points = piece.mesh.points;
  in.triangles = piece.mesh.corners;
  in.beside = piece.mesh.beside;
  absl::flat_hash_map<index_t, Tie> ties;
  for (const auto& held : piece.line_vertices) {
    // A chain vertex with a point in the line's resampling is tied to that point; one without is a
    // line vertex that the remesher may keep.
    const index_t point = lines_[held.line].points.of_chain_vertex[held.k];
    const Tie tie = point != NO_ID ? Tie{Tie::line_point, held.line, point}
                                   : Tie{Tie::kept_line_vertex, held.line, held.k};
    auto [place, added] = ties.emplace(held.vertex, tie);
    // A vertex that one line keeps stays, whatever another says.
    if (!added && tie.kind == Tie::line_point) place->second = tie;
  }
  for (const auto& edge : piece.line_edges) {
    std::vector<std::pair<double, Tie>> inside;
    for (const auto& [t, point] : lines_[edge.line].points.inside_edge[edge.k]) {
      inside.push_back({t, Tie{Tie::line_point, edge.line, point}});
    }
    in.line_edges.push_back({edge.from, edge.to, edge.line, std::move(inside)});
  }
  in.fixed_vertices = piece.fixed_vertices;
  in.line_vertices.assign(ties.begin(), ties.end());
  // The map's order is unspecified; sorting by vertex makes the input the same on every run, with
  // each vertex once.
  std::sort(in.line_vertices.begin(), in.line_vertices.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return in;
}

template <typename Model>
index_t PieceSet<Model>::make_whole(index_t s) {
  // Pieces are emptied rather than erased: piece indices, and the results kept by them, stay
  // valid.
  for (const index_t p : surface_pieces_[s]) pieces_[p] = {s, {}, {}, {}, {}, false};
  surface_pieces_[s].clear();
  // Rebuilt here, since cut_surfaces released the arrays.
  const auto arrays = arrays_of(s);
  std::vector<index_t> all(arrays.triangles.size());
  for (index_t t = 0; t < all.size(); ++t) all[t] = t;
  // An empty crease range: the surface's parting chains are neither held nor split along, while
  // its model lines and pinched vertices still are.
  auto pieces = make_pieces(s, arrays, {std::move(all)}, 0, 0);
  const auto whole = static_cast<index_t>(pieces_.size());
  // The new piece is appended, so its index is the old count, and of_surface now lists it alone.
  add_piece(std::move(pieces[0]));
  return whole;
}

// Both model kinds are built here, as their members are defined in this file only.
template class PieceSet<karvel::BRep>;
template class PieceSet<karvel::Section>;

}  // namespace vemra::isotropic_remeshing
