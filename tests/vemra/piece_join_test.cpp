#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remesh/piece_join.h"

namespace vemra::isotropic_remeshing {
namespace {

using karvel::NO_ID;

constexpr index_t first_parting_line = 5;

// A vertex of a remeshed piece: an input vertex (its number in the piece) or a point of
// a parting line.
struct HandVertex {
  index_t input{NO_ID};
  index_t line{0}, point{0};
};
HandVertex input(index_t local) { return {local}; }
HandVertex on_line(index_t line, index_t point) { return {NO_ID, line, point}; }

struct HandPiece {
  std::vector<index_t> vertices;  // the surface's number of each input vertex
  std::vector<HandVertex> output;
  std::vector<std::array<index_t, 3>> triangles;
};

SurfaceOutput output_of(const HandPiece& hand) {
  SurfaceOutput out;
  for (const auto& v : hand.output) {
    out.points.push_back({});
    out.input_vertices.push_back(v.input);
    out.ties.push_back(v.input == NO_ID ? Tie{Tie::line_point, v.line, v.point} : Tie{});
  }
  out.triangles = hand.triangles;
  return out;
}

std::uint64_t q(index_t point) { return parting_point_key(first_parting_line, point); }
std::uint64_t r(index_t point) {
  return parting_point_key(first_parting_line + 1, point);
}

// Pieces 0 and 1 share surface vertex 3 and the parting line s0 = 3, q0, q1, q2; both
// close the ear (3, q0, q1). Vertex 3 is input 0 of piece 0 and input 1 of piece 1.
HandPiece ear_piece_0() {
  return {{3, 7},
          {input(0), on_line(5, 0), on_line(5, 1), on_line(5, 2), input(1)},
          {{0, 1, 2}, {0, 2, 4}, {2, 3, 4}}};
}
HandPiece ear_piece_1() {
  return {{1, 3},
          {input(1), on_line(5, 0), on_line(5, 1), on_line(5, 2), input(0)},
          {{1, 0, 2}, {2, 0, 4}, {3, 2, 4}}};
}
// Piece 1 fanned from its own vertex instead: the ear is piece 0's alone.
HandPiece fan_piece_1() {
  return {{1, 3},
          {input(1), on_line(5, 0), on_line(5, 1), on_line(5, 2), input(0)},
          {{1, 0, 4}, {2, 1, 4}, {3, 2, 4}}};
}
// Piece 1 with a second parting line r0, r1, r2 towards piece 2, along which it closes
// the ear (r0, r1, r2) as piece 2 does.
HandPiece two_lines_piece_1() {
  auto piece = ear_piece_1();
  piece.output.push_back(on_line(6, 0));
  piece.output.push_back(on_line(6, 1));
  piece.output.push_back(on_line(6, 2));
  piece.triangles.push_back({5, 6, 7});
  piece.triangles.push_back({5, 7, 4});
  return piece;
}
HandPiece ear_piece_2() {
  return {{11},
          {on_line(6, 0), on_line(6, 1), on_line(6, 2), input(0)},
          {{1, 0, 2}, {0, 3, 2}}};
}

struct AvoidCase {
  std::string name;
  std::vector<HandPiece> pieces;
  std::vector<std::vector<KeyEdge>> expected;           // by piece, in its own numbers
  std::vector<absl::flat_hash_set<KeyEdge>> avoided{};  // by piece, if any
};

TEST(PieceJoin, EdgesToAvoidAreTheClashingOnesTheOthersKeep) {
  const std::vector<AvoidCase> cases{
      // The second maker avoids the ear, named by its own number of vertex 3; the
      // parting line's edges, made by both, are avoided by neither.
      {"two pieces close one ear", {ear_piece_0(), ear_piece_1()}, {{}, {{1, q(1)}}}},
      {"one piece closes the ear", {ear_piece_0(), fan_piece_1()}, {{}, {}}},
      // Piece 1 is done again for piece 0's ear, but keeps the one it made first.
      {"a chain of three pieces",
       {ear_piece_0(), two_lines_piece_1(), ear_piece_2()},
       {{}, {{1, q(1)}}, {key_edge(r(0), r(2))}}},
      // Piece 1 was to avoid the ear and made it all the same: piece 0 tries now.
      {"the second maker could not avoid it",
       {ear_piece_0(), ear_piece_1()},
       {{{0, q(1)}}, {}},
       {{}, {{1, q(1)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SurfaceOutput> outputs;
    for (const auto& hand : c.pieces) outputs.push_back(output_of(hand));
    std::vector<RemeshedPiece> pieces;
    for (std::size_t p = 0; p < c.pieces.size(); ++p) {
      pieces.push_back({outputs[p], c.pieces[p].vertices,
                        p < c.avoided.size() ? &c.avoided[p] : nullptr});
    }
    const auto avoid = edges_to_avoid(pieces, first_parting_line);
    ASSERT_EQ(avoid.size(), c.expected.size());
    for (std::size_t p = 0; p < avoid.size(); ++p) {
      SCOPED_TRACE("piece " + std::to_string(p));
      EXPECT_EQ(avoid[p].size(), c.expected[p].size());
      for (const auto& edge : c.expected[p]) EXPECT_TRUE(avoid[p].contains(edge));
    }
  }
}

}  // namespace
}  // namespace vemra::isotropic_remeshing
