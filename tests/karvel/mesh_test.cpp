/*
 * Tests the mesh containers and their builders. A triangulated surface is built point by point and
 * then linked by compute_triangle_adjacencies before any neighbour query. It is then split,
 * searched, compacted or rejected, and each result is checked against the neighbour links, vertex
 * fans, total area and orientation. expect_links_consistent and total_area are the shared checks,
 * and Rectangle is the fixture most tests start from. A builder edits the mesh it is given in
 * place. Polygonal surfaces and edged curves get smaller checks of linking, splitting, deletion
 * and lookup.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <karvel/basic/exception.h>
#include <karvel/geometry/mensuration.h>
#include <karvel/mesh/edge_between.h>
#include <karvel/mesh/edged_curve_builder.h>
#include <karvel/mesh/polygonal_surface_builder.h>
#include <karvel/mesh/triangulated_surface_builder.h>

namespace karvel {
namespace {

// Every link has its way back, across the same two vertices in the other direction.
void expect_links_consistent(const TriangulatedSurface<2>& mesh) {
  // Border edges report NO_ID and have nothing to check. For an interior edge, ASSERT leaves the
  // function when the reverse edge is missing, before NO_LID could be used as a local index.
  for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
    for (local_index_t e = 0; e < 3; ++e) {
      const index_t n = mesh.polygon_adjacent({t, e});
      if (n == NO_ID) continue;
      const auto v = mesh.polygon_edge_vertices({t, e});
      const auto back = mesh.edge_from_vertices(n, v[1], v[0]);
      ASSERT_NE(back, NO_LID) << "triangle " << t << " edge " << int(e);
      EXPECT_EQ(mesh.polygon_adjacent({n, back}), t);
    }
  }
  // Each corner in a vertex's fan must name that vertex, so the fans stay in step with the
  // triangles after every builder change.
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    for (const auto& corner : mesh.polygons_around_vertex(v)) {
      EXPECT_EQ(mesh.polygon_vertex(corner), v);
    }
  }
}

double total_area(const TriangulatedSurface<2>& mesh) {
  double area = 0;
  for (index_t t = 0; t < mesh.nb_polygons(); ++t)
    area += triangle_area(mesh.triangle(t));
  return area;
}

// A 2 x 1 rectangle of four triangles around the centre vertex 4.
struct Rectangle {
  // The corners (0,0), (2,0), (2,1), (0,1) run counter-clockwise around the centre (1,0.5).
  // Triangle k uses corners k, k+1 and 4, so its local edge 0 is a border side and its edge 1 (k+1
  // -> 4) is shared with triangle (k+1) % 4. The total area is 2 × 1 = 2.
  Rectangle() {
    TriangulatedSurfaceBuilder<2> builder{mesh};
    for (const auto& p : {Point<2>{{0, 0}}, Point<2>{{2, 0}}, Point<2>{{2, 1}},
                          Point<2>{{0, 1}}, Point<2>{{1, 0.5}}}) {
      builder.create_point(p);
    }
    builder.create_triangle({0, 1, 4});
    builder.create_triangle({1, 2, 4});
    builder.create_triangle({2, 3, 4});
    builder.create_triangle({3, 0, 4});
    builder.compute_triangle_adjacencies();
  }
  TriangulatedSurface<2> mesh;
};

TEST(TriangulatedSurface, AdjacencyAndVertexFans) {
  Rectangle rectangle;
  const auto& mesh = rectangle.mesh;
  expect_links_consistent(mesh);
  // Edge 1 of triangle 0 is 1 -> 4, which triangle 1 holds as 4 -> 1. Edge 0 is 0 -> 1 on the
  // border. Vertex 0 lies only in triangles 0 and 3.
  EXPECT_EQ(mesh.polygon_adjacent({0, 1}), 1u);
  EXPECT_EQ(mesh.polygon_adjacent({0, 0}), NO_ID);
  EXPECT_EQ(mesh.polygons_around_vertex(4).size(), 4u);
  EXPECT_EQ(mesh.polygons_around_vertex(0).size(), 2u);
  EXPECT_EQ(mesh.triangle_vertices(2), (std::array<index_t, 3>{2, 3, 4}));
}

TEST(TriangulatedSurface, SplitInteriorAndBorderEdgesKeepsLinksAreaAndOrientation) {
  struct Case {
    const char* name;
    PolygonEdge edge;
    bool interior;
  };
  // Interior edge {0,1} (1 -> 4) is split at (1.5, 0.25) and cuts both triangles beside it: 4 + 2
  // = 6 triangles, with m in four. Border edge {0,0} (0 -> 1) cuts only one: 5 triangles, m in
  // two, and no second created triangle.
  for (const auto& c : {Case{"interior", {0, 1}, true}, Case{"border", {0, 0}, false}}) {
    SCOPED_TRACE(c.name);
    Rectangle rectangle;
    auto& mesh = rectangle.mesh;
    TriangulatedSurfaceBuilder<2> builder{mesh};
    const auto ends = mesh.polygon_edge_vertices(c.edge);
    const index_t m =
        builder.create_point((mesh.point(ends[0]) + mesh.point(ends[1])) * 0.5);
    const auto split = builder.split_edge(c.edge, m);
    EXPECT_EQ(mesh.nb_polygons(), c.interior ? 6u : 5u);
    // The split triangle keeps its index and is reshaped in place. A positive signed area for
    // every triangle shows that no piece came out flipped.
    EXPECT_EQ(split.reshaped[0], c.edge.polygon_id);
    EXPECT_EQ(split.created[1] == NO_ID, !c.interior);
    expect_links_consistent(mesh);
    EXPECT_DOUBLE_EQ(total_area(mesh), 2.0);
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      EXPECT_GT(triangle_signed_area(mesh.triangle(t)), 0.0) << "triangle " << t;
    }
    EXPECT_EQ(mesh.polygons_around_vertex(m).size(), c.interior ? 4u : 2u);
  }
}

// Two splits made side by side, where each moves an edge to its new triangle and the
// other's new triangle takes the other side of it: once linked, the mesh of the same two
// splits made one after the other, index for index.
TEST(TriangulatedSurface, SplitsMadeUnlinkedThenLinkedGiveTheSplitsInTurn) {
  // Border edge 1 -> 2 of triangle 1 moves (2, 4) to the new triangle 4; interior edge
  // 3 -> 4 of triangle 2 moves (4, 2) to the new triangle 5.
  const PolygonEdge first{1, 0};
  const PolygonEdge second{2, 1};
  const Point<2> first_point{{2, 0.5}};
  const Point<2> second_point{{0.5, 0.75}};

  Rectangle in_turn;
  TriangulatedSurfaceBuilder<2> in_turn_builder{in_turn.mesh};
  in_turn_builder.split_edge(first, in_turn_builder.create_point(first_point));
  in_turn_builder.split_edge(second, in_turn_builder.create_point(second_point));

  Rectangle side_by_side;
  auto& mesh = side_by_side.mesh;
  TriangulatedSurfaceBuilder<2> builder{mesh};
  // This makes room for points 5 and 6 and for triangles 4 to 6. That is one new triangle for the
  // border split and two for the interior one, matching the 7 triangles the splits in turn
  // produce.
  builder.grow(2, 3);
  builder.set_point(5, first_point);
  builder.set_point(6, second_point);
  // Point 5 and triangle 4 go to the first split, point 6 and triangle 5 onward to the second, the
  // same numbering split_edge gives when run in turn.
  const auto a = builder.split_edge_unlinked(first, 5, 4);
  const auto b = builder.split_edge_unlinked(second, 6, 5);
  const auto moved = TriangulatedSurfaceBuilder<2>::moved_edge;
  // Each new triangle still names the neighbour of its sibling, which lost the edge.
  EXPECT_EQ(mesh.polygon_adjacent({a.created[0], moved}), 2u);
  EXPECT_EQ(mesh.polygon_adjacent({b.created[0], moved}), 1u);
  // Triangle 1's side 2 -> 4 faced triangle 2's side 4 -> 2. After both splits those sides sit in
  // the two new triangles, so each must be linked to the other, in both directions, before the
  // meshes match.
  builder.link_moved_edge(a.created[0], b.created[0]);
  builder.link_moved_edge(b.created[0], a.created[0]);

  expect_links_consistent(mesh);
  ASSERT_EQ(mesh.nb_polygons(), in_turn.mesh.nb_polygons());
  for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
    EXPECT_EQ(mesh.triangle_vertices(t), in_turn.mesh.triangle_vertices(t)) << t;
    for (local_index_t e = 0; e < 3; ++e) {
      EXPECT_EQ(mesh.polygon_adjacent({t, e}), in_turn.mesh.polygon_adjacent({t, e}))
          << "triangle " << t << " edge " << int(e);
    }
  }
}

// edge_between walks both ends' fans, from either, forward and backward, and must find
// what a look at every triangle finds: a triangle where the edge runs from -> to if one
// exists, else one where it runs to -> from, else none.
TEST(TriangulatedSurface, EdgeBetweenFindsWhatEveryTriangleSays) {
  // All eight vertices are created for every mesh. Vertices a mesh never uses, such as 4 to 6 in
  // mesh 2, check the answer none.
  const std::vector<std::vector<std::array<index_t, 3>>> fans = {
      // Closed around 0.
      {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}},
      // Open around 0, its first corner in the middle: the walk turns back at the border.
      {{0, 3, 4}, {0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 6}},
      // Two fans joined at an edge, 7 on the border only.
      {{0, 1, 2}, {0, 2, 3}, {2, 1, 7}, {3, 2, 7}},
      // A strip, whose edge 2-3 both walks meet only on their way back.
      {{0, 1, 2}, {4, 3, 5}, {2, 1, 3}, {2, 3, 4}, {4, 5, 6}, {6, 5, 7}},
  };
  for (std::size_t m = 0; m < fans.size(); ++m) {
    TriangulatedSurface<2> mesh;
    TriangulatedSurfaceBuilder<2> builder{mesh};
    for (int v = 0; v < 8; ++v)
      builder.create_point(Point<2>{{double(v), double(v % 3)}});
    for (const auto& t : fans[m]) builder.create_triangle(t);
    builder.compute_triangle_adjacencies();
    for (index_t from = 0; from < mesh.nb_vertices(); ++from) {
      for (index_t to = 0; to < mesh.nb_vertices(); ++to) {
        if (from == to) continue;
        bool forward = false, backward = false;
        for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
          // A scan of every triangle for the directed edge from -> to, and separately for to ->
          // from, gives the answer edge_between is held to.
          forward = forward || mesh.edge_from_vertices(t, from, to) != NO_LID;
          backward = backward || mesh.edge_from_vertices(t, to, from) != NO_LID;
        }
        const PolygonEdge found = edge_between(mesh, from, to);
        SCOPED_TRACE("mesh " + std::to_string(m) + ", " + std::to_string(from) + " -> " +
                     std::to_string(to));
        if (!forward && !backward) {
          EXPECT_EQ(found.polygon_id, NO_ID);
          continue;
        }
        ASSERT_NE(found.polygon_id, NO_ID);
        const auto ends = mesh.triangle_edge_vertices(found);
        // A forward match is preferred. In mesh 0, for 0 -> 2, triangle {0,2,3} holds 0 -> 2 and
        // {0,1,2} holds 2 -> 0, so the found edge must be the one in {0,2,3}.
        if (forward) {
          EXPECT_EQ(ends, (std::array<index_t, 2>{from, to}));
        } else {
          EXPECT_EQ(ends, (std::array<index_t, 2>{to, from}));
        }
      }
    }
  }
}

TEST(TriangulatedSurface, DeleteTrianglesAndIsolatedVerticesCompacts) {
  Rectangle rectangle;
  auto& mesh = rectangle.mesh;
  TriangulatedSurfaceBuilder<2> builder{mesh};
  builder.create_point(Point<2>{{5, 5}});
  // Only triangle 1 is marked, and the survivors shift down to {0, NO_ID, 1, 2}. Vertex 5 was
  // never in a triangle, so only it is dropped. Triangle 0's edge 1 lost its neighbour and becomes
  // a border.
  const auto old_to_new = builder.delete_triangles({false, true, false, false});
  EXPECT_EQ(old_to_new, (std::vector<index_t>{0, NO_ID, 1, 2}));
  const auto vertices = builder.delete_isolated_vertices();
  EXPECT_EQ(vertices[5], NO_ID);
  EXPECT_EQ(mesh.nb_vertices(), 5u);
  EXPECT_EQ(mesh.polygon_adjacent({0, 1}), NO_ID);
  expect_links_consistent(mesh);
}

TEST(TriangulatedSurface, LinkingRejectsFlippedAndNonManifoldEdges) {
  struct Case {
    const char* name;
    std::vector<std::array<index_t, 3>> triangles;
    const char* message;
  };
  // In the first case edge 0 - 1 lies in three triangles. In the second both triangles run 0 -> 1
  // instead of opposite ways. Each error is matched by a substring of its message.
  for (const auto& c :
       {Case{"three on one edge", {{0, 1, 2}, {1, 0, 3}, {0, 1, 3}}, "more than two"},
        Case{"same direction", {{0, 1, 2}, {0, 1, 3}}, "not consistently oriented"}}) {
    SCOPED_TRACE(c.name);
    TriangulatedSurface<2> mesh;
    TriangulatedSurfaceBuilder<2> builder{mesh};
    for (int i = 0; i < 4; ++i)
      builder.create_point(Point<2>{{double(i), double(i * i)}});
    for (const auto& t : c.triangles) builder.create_triangle(t);
    try {
      builder.compute_triangle_adjacencies();
      FAIL() << "no exception";
    } catch (const KarvelException& error) {
      EXPECT_NE(std::string{error.what()}.find(c.message), std::string::npos)
          << error.what();
    }
  }
  TriangulatedSurface<2> mesh;
  TriangulatedSurfaceBuilder<2> builder{mesh};
  builder.create_point(Point<2>{});
  // With only point 0 present, a triangle that repeats a corner and names vertex 3 must be refused
  // at creation, before any linking.
  EXPECT_THROW(builder.create_triangle({0, 0, 3}), KarvelException);
}

TEST(PolygonalSurface, QuadsAreLinked) {
  PolygonalSurface<3> mesh;
  PolygonalSurfaceBuilder<3> builder{mesh};
  for (int i = 0; i < 6; ++i)
    builder.create_point(Point<3>{{double(i % 3), double(i / 3), 0}});
  // The six points form a grid with x = i % 3 and y = i / 3. Quad 0's edge 1 is 1 -> 4 and quad
  // 1's edge 3 is 4 -> 1, so each is the other's neighbour, and vertex 4 lies in both.
  builder.create_polygon(std::vector<index_t>{0, 1, 4, 3});
  builder.create_polygon(std::vector<index_t>{1, 2, 5, 4});
  builder.compute_polygon_adjacencies();
  EXPECT_EQ(mesh.nb_polygons(), 2u);
  EXPECT_EQ(mesh.nb_polygon_vertices(1), 4u);
  EXPECT_EQ(mesh.polygon_adjacent({0, 1}), 1u);
  EXPECT_EQ(mesh.polygon_adjacent({1, 3}), 0u);
  EXPECT_EQ(mesh.polygons_around_vertex(4).size(), 2u);
  EXPECT_THROW(builder.create_polygon(std::vector<index_t>{0, 1}), KarvelException);
}

TEST(EdgedCurve, SplitDeleteAndLookup) {
  EdgedCurve<3> curve;
  EdgedCurveBuilder<3> builder{curve};
  for (int i = 0; i < 3; ++i) builder.create_point(Point<3>{{double(i), 0, 0}});
  builder.create_edge(0, 1);
  builder.create_edge(1, 2);
  const index_t m = builder.create_point(Point<3>{{1.5, 0, 0}});
  // Edge 1 (1 -> 2) keeps its index as 1 -> m, and new edge 2 takes m -> 2. The lookup finds it
  // even with its ends given as 2, m.
  const index_t new_edge = builder.split_edge(1, m);
  EXPECT_EQ(curve.edge_vertices(1), (std::array<index_t, 2>{1, m}));
  EXPECT_EQ(curve.edge_vertices(new_edge), (std::array<index_t, 2>{m, 2}));
  EXPECT_EQ(curve.edge_from_vertices(2, m), new_edge);
  EXPECT_EQ(curve.edge_from_vertices(0, 2), NO_ID);
  // Deleting edge 0 leaves vertex 0 in no edge, so compaction drops it. Vertices 1, 2 and m
  // remain, and m, renumbered, still joins two edges.
  builder.delete_edges({true, false, false});
  const auto old_to_new = builder.delete_isolated_vertices();
  EXPECT_EQ(old_to_new[0], NO_ID);
  EXPECT_EQ(curve.nb_vertices(), 3u);
  EXPECT_EQ(curve.nb_edges(), 2u);
  EXPECT_EQ(curve.edges_around_vertex(old_to_new[m]).size(), 2u);
}

}  // namespace
}  // namespace karvel
