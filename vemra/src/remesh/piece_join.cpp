#include "piece_join.h"

#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

namespace vemra::isotropic_remeshing {

using karvel::NO_ID;

namespace {

// The key of each output vertex of a piece, in the surface's numbers.
std::vector<std::uint64_t> shared_keys(const RemeshedPiece& piece,
                                       index_t first_parting_line) {
  const auto& out = piece.output;
  std::vector<std::uint64_t> keys(out.points.size(), not_shared);
  for (index_t v = 0; v < out.points.size(); ++v) {
    keys[v] = out.input_vertices[v] != NO_ID
                  ? piece.vertices[out.input_vertices[v]]
                  : parting_key(out.ties[v], first_parting_line);
  }
  return keys;
}

}  // namespace

std::optional<SurfaceOutput> join_pieces(
    const std::vector<RemeshedPiece>& pieces, index_t first_parting_line,
    const std::function<const Vec3&(index_t line, index_t point)>& line_position) {
  SurfaceOutput joined;
  std::vector<bool> shared;  // by joined vertex: held by more than one piece
  absl::flat_hash_map<std::uint64_t, index_t> of_key;  // shared key -> joined vertex
  for (const auto& piece : pieces) {
    const auto& out = piece.output;
    const auto keys = shared_keys(piece, first_parting_line);
    std::vector<index_t> number(out.points.size());
    for (index_t v = 0; v < out.points.size(); ++v) {
      Tie tie = out.ties[v];
      Vec3 point = out.points[v];
      if (tie.kind == Tie::line_point) point = line_position(tie.line, tie.index);
      if (tie.kind != Tie::line_point || tie.line >= first_parting_line) tie = Tie{};
      const index_t here = static_cast<index_t>(joined.points.size());
      number[v] =
          keys[v] == not_shared ? here : of_key.try_emplace(keys[v], here).first->second;
      if (number[v] != here) {
        shared[number[v]] = true;
        continue;
      }
      joined.points.push_back(point);
      joined.ties.push_back(tie);
      joined.input_vertices.push_back(
          out.input_vertices[v] == NO_ID ? NO_ID : piece.vertices[out.input_vertices[v]]);
      shared.push_back(false);
    }
    for (const auto& t : out.triangles) {
      joined.triangles.push_back({number[t[0]], number[t[1]], number[t[2]]});
    }
  }
  // Only an edge between shared vertices can be made by two pieces.
  absl::flat_hash_map<std::uint64_t, int> uses;
  for (const auto& t : joined.triangles) {
    for (int e = 0; e < 3; ++e) {
      const index_t a = t[e], b = t[(e + 1) % 3];
      if (shared[a] && shared[b] && ++uses[edge_key(a, b)] > 2) return std::nullopt;
    }
  }
  return joined;
}

std::vector<absl::flat_hash_set<KeyEdge>> edges_to_avoid(
    const std::vector<RemeshedPiece>& pieces, index_t first_parting_line) {
  // By piece: the key of each output vertex, and the keys it holds, increasing.
  std::vector<std::vector<std::uint64_t>> keys, held;
  absl::flat_hash_map<std::uint64_t, index_t> holders;  // pieces holding each key
  for (const auto& piece : pieces) {
    keys.push_back(shared_keys(piece, first_parting_line));
    auto& unique = held.emplace_back(keys.back());
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    for (const std::uint64_t key : unique) {
      if (key != not_shared) ++holders[key];
    }
  }
  const auto shared = [&](std::uint64_t key) {
    return key != not_shared && holders.at(key) > 1;
  };
  // A surface's input vertex in a piece's own numbers.
  const auto local = [&](index_t p, std::uint64_t key) {
    const auto& vertices = pieces[p].vertices;
    return is_parting_point_key(key)
               ? key
               : std::uint64_t(std::lower_bound(vertices.begin(), vertices.end(), key) -
                               vertices.begin());
  };
  const auto local_edge = [&](index_t p, const KeyEdge& edge) {
    return key_edge(local(p, edge.first), local(p, edge.second));
  };
  // The edges between shared vertices: their uses, and the pieces that made each.
  struct Made {
    int uses{0};
    absl::InlinedVector<index_t, 2> pieces;
    index_t keeper{NO_ID};
  };
  absl::flat_hash_map<KeyEdge, Made> made;
  for (index_t p = 0; p < pieces.size(); ++p) {
    for (const auto& t : pieces[p].output.triangles) {
      for (int e = 0; e < 3; ++e) {
        const std::uint64_t a = keys[p][t[e]], b = keys[p][t[(e + 1) % 3]];
        if (!shared(a) || !shared(b)) continue;
        auto& edge = made[key_edge(a, b)];
        ++edge.uses;
        if (edge.pieces.empty() || edge.pieces.back() != p) edge.pieces.push_back(p);
      }
    }
  }
  // The first maker keeps a clashing edge, unless one was asked to avoid it and could
  // not: that one keeps it, and the others try.
  std::vector<bool> again(pieces.size(), false);
  for (auto& [edge, by] : made) {
    if (by.uses <= 2) continue;
    by.keeper = by.pieces.front();
    for (const index_t p : by.pieces) {
      const auto* avoided = pieces[p].avoided;
      if (avoided && avoided->contains(local_edge(p, edge))) {
        by.keeper = p;
        break;
      }
    }
    for (const index_t p : by.pieces) again[p] = again[p] || p != by.keeper;
  }
  std::vector<absl::flat_hash_set<KeyEdge>> avoid(pieces.size());
  for (index_t p = 0; p < pieces.size(); ++p) {
    if (!again[p]) continue;
    const auto holds = [&](std::uint64_t key) {
      return std::binary_search(held[p].begin(), held[p].end(), key);
    };
    for (const auto& [edge, by] : made) {
      if (!holds(edge.first) || !holds(edge.second)) continue;
      // Its own, a border it shares, or one it keeps where it clashed.
      const bool made_here =
          std::find(by.pieces.begin(), by.pieces.end(), p) != by.pieces.end();
      if (made_here && (by.uses <= 2 || by.keeper == p)) continue;
      avoid[p].insert(local_edge(p, edge));
    }
  }
  return avoid;
}

}  // namespace vemra::isotropic_remeshing
