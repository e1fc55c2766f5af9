#include <gtest/gtest.h>

#include <karvel/basic/exception.h>
#include <karvel/model/model_builder.h>

namespace karvel {
namespace {

// held_alone() is what lets a split skip the other components: it must follow every
// change of the ties, through direct ties, unties and compaction.
TEST(VertexIdentifier, HeldAloneFollowsTheTies) {
  BRep model;
  BRepBuilder builder{model};
  const index_t surface =
      builder.component_slot({ComponentType::surface, builder.add_surface()});
  const index_t line = builder.component_slot({ComponentType::line, builder.add_line()});
  const index_t unique = builder.create_unique_vertices(2);

  builder.set_unique_vertex(surface, 0, unique);
  builder.set_unique_vertex(surface, 1, unique + 1);
  EXPECT_TRUE(model.held_alone(surface, 0));

  builder.set_unique_vertex(line, 4, unique);
  EXPECT_FALSE(model.held_alone(surface, 0));
  EXPECT_FALSE(model.held_alone(line, 4));
  EXPECT_EQ(model.unique_vertex(surface, 0), unique);
  EXPECT_EQ(model.unique_vertex(line, 4), unique);
  EXPECT_TRUE(model.held_alone(surface, 1));

  // Moving the line vertex to the other unique vertex shares that one instead.
  builder.set_unique_vertex(line, 4, unique + 1);
  EXPECT_TRUE(model.held_alone(surface, 0));
  EXPECT_FALSE(model.held_alone(surface, 1));

  // Compaction renumbers the line's vertices; the ties and their flags follow.
  builder.update_component_vertices(line, {NO_ID, NO_ID, NO_ID, NO_ID, 0});
  EXPECT_EQ(model.unique_vertex(line, 0), unique + 1);
  EXPECT_FALSE(model.held_alone(line, 0));
  EXPECT_FALSE(model.held_alone(surface, 1));

  builder.set_unique_vertex(line, 0, NO_ID);
  EXPECT_TRUE(model.held_alone(surface, 1));
  EXPECT_FALSE(model.held_alone(line, 0));  // tied to nothing
  EXPECT_FALSE(model.held_alone(line, 99));
}

// A run of new vertices tied at once: each to a unique vertex of its own, in order,
// alone, and found from the unique vertex too; past the component's array, which grows.
TEST(VertexIdentifier, ARunOfNewVerticesGetsUniqueVerticesInOrder) {
  BRep model;
  BRepBuilder builder{model};
  const index_t surface =
      builder.component_slot({ComponentType::surface, builder.add_surface()});
  builder.set_unique_vertex(surface, 0, builder.create_unique_vertex());
  const index_t first = builder.create_unique_vertices_for(surface, 3, 100);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(model.nb_unique_vertices(), 101u);
  EXPECT_EQ(model.unique_vertex(surface, 1), NO_ID);
  for (index_t k = 0; k < 100; ++k) {
    EXPECT_EQ(model.unique_vertex(surface, 3 + k), first + k);
    EXPECT_TRUE(model.held_alone(surface, 3 + k));
    EXPECT_EQ(model.vertex_in_slot(first + k, surface), 3 + k);
  }
  EXPECT_THROW(builder.create_unique_vertices_for(surface + 1, 0, 1), KarvelException);
}

}  // namespace
}  // namespace karvel
