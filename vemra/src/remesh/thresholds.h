#pragma once

// Every threshold of the remesher, with its reason. Lengths are in units of the size at
// an edge's midpoint; angles in radians, converted here once.

#include <array>
#include <cmath>
#include <cstddef>

namespace vemra::isotropic_remeshing {

constexpr double radians(double degrees) { return degrees * M_PI / 180; }

// Split above, collapse below: 4/3 and 4/5 of the size (incremental isotropic
// remeshing, Botsch and Kobbelt 2004). Halving an edge of 4/3 gives two of 2/3, which a
// collapse (below 4/5, and only where the merged edges stay below 4/3) does not undo;
// the two bounds keep split and collapse from chasing each other.
constexpr double long_ratio = 4.0 / 3.0;
constexpr double short_ratio = 4.0 / 5.0;
// The first round splits less: bisection leaves edges of 1/2 to 1 times the threshold, so
// splitting at long_ratio from a coarse input gives edges a tenth or two too short, and a
// fifth or more too many triangles, which collapses then refuse to merge (they would make
// long edges). The later rounds split at long_ratio.
constexpr double first_split_ratio = 1.5;

// No operation makes a triangle thinner than this, unless one as thin was there before
// (a fan of slivers must still coarsen).
constexpr double sliver_angle = radians(5);

// Sharp edges joined to one another in a tree, or in one loop around a patch of at most
// `noise_patch_triangles` (a disk), are a crease only where together they reach across
// at least this many sizes (the diagonal of their bounding box, against the smallest
// size at their vertices). A scanner's noise leaves such sets over a smooth surface
// (sharp edges alone or a few together, and the rims of single facets tilted against
// all their neighbours); kept as creases, their vertices could not move, a loop of them
// was a piece of its own, and the triangles around them came out of a few degrees. A
// crease shorter than the size has no room for an edge of that size along it anyway.
constexpr double crease_reach = 1.0;
constexpr std::size_t noise_patch_triangles = 16;

// A triangle whose normal makes a cosine below this with its input's stands steeply on
// it (more than 60 degrees): across a thin tube it may lie over another piece's input,
// so the whole surface is asked what lies beneath it.
constexpr double steep_cosine = 0.5;

// How far an operation may turn a triangle it reshapes, as the cosine between its normals
// before and after: a turn sharper than this is a fold in the making, not a better shape.
// A collapse moves one vertex onto another, a longer way than a smoothing step.
constexpr double collapse_turn_cosine = 0.3;   // about 73 degrees
constexpr double smoothing_turn_cosine = 0.2;  // about 78 degrees

// A flip changes the surface's shape unless its two triangles lie nearly in one plane:
// within 30 degrees. Each new triangle must face their mean normal by more than 1e-3 of
// the lengths (not stand edge-on: a flip across a reflex quadrilateral folds).
const double flip_plane_cosine = std::cos(radians(30));
constexpr double flip_edge_on_cosine = 1e-3;
// A flip for valence keeps at least half of the smaller smallest angle of its two
// triangles: better valences are not bought with slivers.
constexpr double valence_flip_angle_share = 0.5;

// Bounds on passes that end on their own in practice, so that no input can hold them
// forever. Each split pass halves the longest edges: 60 halvings bring a ratio of 2^60
// (about 1e18) to the size. Delaunay flips settle in a few passes on a surface that is
// nearly flat where they act; 10 bound a cycle that curvature could make. A line's edge
// is bisected at most 60 deep, as edges are split.
constexpr int split_passes = 60;
constexpr int angle_flip_passes = 10;
constexpr int line_bisection_depth = 60;

// Rounds of relaxation and Delaunay flips after the last round, each gaining less than
// the one before: past three, the median smallest angle moves by tenths of a degree.
constexpr int relaxation_rounds = 3;

// How far, over the smaller of the size and its shortest edge, the shake after the first
// split pass moves a free vertex at most. Less leaves a grid's lattice standing (a
// median smallest angle of 50 instead of 53 on a refined torus of right triangles); more
// loses what an input of nearly equilateral cells gives (55 instead of 56 on a refined
// icosphere).
constexpr double shake_share = 0.3;

// The thinnest triangles left after relaxation, those under lift_angle, have their free
// vertices moved to where their fans' smallest angle is largest, in lift_rounds rounds:
// relaxation evens the mesh out but leaves a few triangles of 23 to 30 degrees where a
// row of vertices is squeezed against a line, and its thinnest hundredth at 37-39 on
// refined grids. Lifting those under 40 brings that hundredth to 40-42; under 42 lowers
// the median of a graded mesh by a degree. Steps of lift_steps of the vertex's shortest
// edge, in eight directions, reach the best angle within a few rounds.
constexpr double lift_angle = radians(40);
constexpr int lift_rounds = 3;
constexpr std::array<double, 3> lift_steps{0.05, 0.1, 0.2};
// A lift's gain in its fan's smallest angle may cost the sum of the fan's smallest
// angles at most this many times as much: where a line's own turns hold a triangle thin
// (patches with zigzag borders), unbounded lifts gained a degree there and lowered the
// median by three.
constexpr double lift_cost_share = 3;

}  // namespace vemra::isotropic_remeshing
