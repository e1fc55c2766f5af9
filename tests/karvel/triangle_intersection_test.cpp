#include <karvel/geometry/triangle_intersection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <karvel/geometry/exact_predicates.h>

namespace karvel {
namespace {

__extension__ typedef __int128 Int128;

template <std::size_t D>
using IPoint = std::array<std::int64_t, D>;
using IVec = IPoint<3>;
using ITriangle = std::array<IVec, 3>;

int sign_of(Int128 v) { return (v > 0) - (v < 0); }

IVec minus(const IVec& a, const IVec& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

IVec cross(const IVec& a, const IVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
          a[0] * b[1] - a[1] * b[0]};
}

std::int64_t dot(const IVec& a, const IVec& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool is_zero(const IVec& v) { return v == IVec{}; }

// Reference determinants in 128-bit integers; callers keep coordinates small enough.
int reference_orient2d(const IPoint<2>& a, const IPoint<2>& b, const IPoint<2>& c) {
  const Int128 ux = Int128{b[0]} - a[0], uy = Int128{b[1]} - a[1];
  const Int128 vx = Int128{c[0]} - a[0], vy = Int128{c[1]} - a[1];
  return sign_of(ux * vy - uy * vx);
}

int reference_orient3d(const std::array<IVec, 4>& p) {
  Int128 m[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) m[r][k] = Int128{p[r + 1][k]} - p[0][k];
  }
  return sign_of(m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]));
}

// D + 1 integer points, |coordinates| < 2^40, the last within one unit of the affine hull
// of the others, so the determinant is zero or tiny next to its terms.
template <std::size_t D>
std::array<IPoint<D>, D + 1> near_degenerate(std::mt19937_64& rng) {
  std::uniform_int_distribution<std::int64_t> coord(-(std::int64_t{1} << 36),
                                                    std::int64_t{1} << 36);
  std::uniform_int_distribution<std::int64_t> weight(-2, 2), nudge(-1, 1);
  std::array<IPoint<D>, D + 1> p;
  for (std::size_t r = 0; r < D; ++r) {
    for (auto& x : p[r]) x = coord(rng);
  }
  p[D] = p[0];
  for (std::size_t r = 1; r < D; ++r) {
    const std::int64_t w = weight(rng);
    for (std::size_t k = 0; k < D; ++k) p[D][k] += w * (p[r][k] - p[0][k]);
  }
  for (auto& x : p[D]) x += nudge(rng);
  return p;
}

// Coordinate offset + k * 2^unit_exp, exact for the k above; the map keeps orientations.
struct Lattice {
  double offset;
  int unit_exp;
};

template <std::size_t D>
std::array<double, D> place(const IPoint<D>& k, const Lattice& lattice) {
  std::array<double, D> x;
  for (std::size_t i = 0; i < D; ++i) {
    x[i] = lattice.offset + std::ldexp(static_cast<double>(k[i]), lattice.unit_exp);
  }
  return x;
}

TEST(OrientTest, SignConvention) {
  EXPECT_EQ(orient2d({0, 0}, {1, 0}, {0, 1}), 1);
  EXPECT_EQ(orient3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1);
}

TEST(OrientTest, NearDegenerateLatticePointsMatchIntegerReference) {
  const Lattice lattices[] = {
      {0, 0},          // plain integers
      {1e8, -26},      // one unit is one ulp of 1e8
      {0x1p200, 148},  // huge offset, unit one ulp
      {0, -1040},      // subnormal and tiny coordinates
      {0, 900},        // products would overflow without rescaling
  };
  std::mt19937_64 rng(7);
  for (const Lattice& lattice : lattices) {
    SCOPED_TRACE(lattice.unit_exp);
    for (int trial = 0; trial < 3000; ++trial) {
      const auto q = near_degenerate<3>(rng);
      ASSERT_EQ(orient3d(place(q[0], lattice), place(q[1], lattice), place(q[2], lattice),
                         place(q[3], lattice)),
                reference_orient3d(q));
      const auto r = near_degenerate<2>(rng);
      ASSERT_EQ(
          orient2d(place(r[0], lattice), place(r[1], lattice), place(r[2], lattice)),
          reference_orient2d(r[0], r[1], r[2]));
    }
  }
}

// A nonzero integer of random bit length in [min_bits, max_bits] with at most 53
// significant bits, so it is a double; mixing lengths makes most differences inexact in
// floating point.
std::int64_t mixed_integer(std::mt19937_64& rng, int min_bits, int max_bits) {
  const int bits = std::uniform_int_distribution<int>(min_bits, max_bits)(rng);
  const int low_zeros = std::max(0, bits - 53);
  const int significant = bits - low_zeros;
  const std::uint64_t top = std::uint64_t{1} << (significant - 1);
  const std::uint64_t magnitude = ((rng() >> (64 - significant)) | top) << low_zeros;
  const auto value = static_cast<std::int64_t>(magnitude);
  return rng() % 2 ? value : -value;
}

double scaled(double x, int scale) { return std::ldexp(x, scale); }

constexpr int kScaleExps[] = {0, -590, -1000, 900};

TEST(Orient2dTest, NearCollinearMixedMagnitudesMatchIntegerReference) {
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<std::int64_t> weight(-3, 3), nudge(-1, 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const IPoint<2> a{mixed_integer(rng, 50, 57), mixed_integer(rng, 50, 57)};
    const IPoint<2> b{mixed_integer(rng, 50, 57), mixed_integer(rng, 50, 57)};
    const std::int64_t w = weight(rng);
    IPoint<2> c;
    for (int k = 0; k < 2; ++k) {
      // Rounding to a double moves c off line ab by at most an ulp of c.
      const double rounded = static_cast<double>(a[k] + w * (b[k] - a[k]) + nudge(rng));
      c[k] = static_cast<std::int64_t>(rounded);
    }
    const int expected = reference_orient2d(a, b, c);
    for (const int scale : kScaleExps) {
      const auto at = [scale](const IPoint<2>& p) {
        return Point2{scaled(static_cast<double>(p[0]), scale),
                      scaled(static_cast<double>(p[1]), scale)};
      };
      ASSERT_EQ(orient2d(at(a), at(b), at(c)), expected) << "scale 2^" << scale;
    }
  }
}

// An integer point on the plane z = x + y whose coordinates are all nonzero doubles. Long
// coordinates put the lifted determinant near the filter's error bound.
IVec on_plane(std::mt19937_64& rng) {
  while (true) {
    const std::int64_t x = mixed_integer(rng, 50, 58), y = mixed_integer(rng, 50, 58);
    const std::int64_t z = x + y;
    if (z != 0 && static_cast<std::int64_t>(static_cast<double>(z)) == z)
      return {x, y, z};
  }
}

TEST(Orient3dTest, PlaneWithInexactDifferencesAndUlpOffsets) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> step(-1, 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const std::array<IVec, 4> p{on_plane(rng), on_plane(rng), on_plane(rng),
                                on_plane(rng)};
    const int up = step(rng);
    const double dz = static_cast<double>(p[3][2]);
    const double lifted = up == 0 ? dz : std::nextafter(dz, up * HUGE_VAL);
    // Only the lift leaves the plane: det = lift * ((b - a) x (c - a))_z.
    const int expected = up * reference_orient2d({p[0][0], p[0][1]}, {p[1][0], p[1][1]},
                                                 {p[2][0], p[2][1]});
    for (const int scale : kScaleExps) {
      const auto at = [scale](const IVec& q, double z) {
        return Point3{scaled(static_cast<double>(q[0]), scale),
                      scaled(static_cast<double>(q[1]), scale), scaled(z, scale)};
      };
      ASSERT_EQ(orient3d(at(p[0], static_cast<double>(p[0][2])),
                         at(p[1], static_cast<double>(p[1][2])),
                         at(p[2], static_cast<double>(p[2][2])), at(p[3], lifted)),
                expected)
          << "scale 2^" << scale;
    }
  }
}

TEST(Orient3dTest, UnderflowingProductsTimesHugeCoordinates) {
  // b and c have coordinates near 2^-521 whose products underflow with rounding errors; d
  // is an integer vector up to 2^76, rounded from one perpendicular to n = b x c, so the
  // determinant is tiny while d magnifies every underflow error. The spread of magnitudes
  // stays within orient3d's exact range, and d . n within 128 bits.
  std::mt19937_64 rng(9);
  std::uniform_int_distribution<std::int64_t> mantissa(std::int64_t{1} << 23,
                                                       (std::int64_t{1} << 24) - 1);
  std::uniform_int_distribution<std::int64_t> large(-(std::int64_t{1} << 26),
                                                    std::int64_t{1} << 26);
  const auto small_integer = [&] {
    const std::int64_t m = mantissa(rng);
    return rng() % 2 ? m : -m;
  };
  const auto tiny = [](const IVec& k) {
    return Point3{std::ldexp(static_cast<double>(k[0]), -545),
                  std::ldexp(static_cast<double>(k[1]), -545),
                  std::ldexp(static_cast<double>(k[2]), -545)};
  };
  for (int trial = 0; trial < 20000; ++trial) {
    const IVec kb{small_integer(), small_integer(), small_integer()};
    const IVec kc{small_integer(), small_integer(), small_integer()};
    const IVec n = cross(kb, kc);
    const IVec r{large(rng), large(rng), large(rng)};
    Point3 d;
    Int128 d_dot_n = 0;
    for (int k = 0; k < 3; ++k) {
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      d[k] = static_cast<double>(Int128{n[i]} * r[j] - Int128{n[j]} * r[i]);
      d_dot_n += static_cast<Int128>(d[k]) * n[k];
    }
    ASSERT_EQ(orient3d({0, 0, 0}, tiny(kb), tiny(kc), d), sign_of(d_dot_n));
  }
}

TEST(IsDegenerateTest, DecidesCollinearityExactly) {
  const double x0 = 0x1p40, d = 0x1p-10;
  const Point3 a{x0, -3, 7}, b{x0 + d, -3 + 2 * d, 7 + 3 * d};
  const Point3 c{x0 + 3 * d, -3 + 6 * d, 7 + 9 * d};
  const Point3 c_off{c[0], c[1], std::nextafter(c[2], HUGE_VAL)};
  const struct {
    const char* name;
    Triangle3 t;
    bool degenerate;
  } cases[] = {
      {"coincident corners", {{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}}, true},
      {"collinear along an axis", {{{0, 0, 7}, {0, 0, -3}, {0, 0, 0x1p250}}}, true},
      {"collinear, large offset", {a, b, c}, true},
      {"one ulp off the line", {a, b, c_off}, false},
      {"tiny right triangle", {{{0, 0, 0}, {0x1p-1000, 0, 0}, {0, 0x1p-1000, 0}}}, false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(is_degenerate(test.t), test.degenerate) << test.name;
  }
}

Triangle3 reordered(const Triangle3& t, const std::array<int, 3>& order) {
  return {t[order[0]], t[order[1]], t[order[2]]};
}

// The answer for every vertex order of both triangles, in both argument orders.
testing::AssertionResult order_free(const Triangle3& t, const Triangle3& u,
                                    bool expected) {
  std::array<int, 3> ti{0, 1, 2};
  do {
    std::array<int, 3> ui{0, 1, 2};
    do {
      const Triangle3 a = reordered(t, ti), b = reordered(u, ui);
      if (triangles_meet_improperly(a, b) != expected ||
          triangles_meet_improperly(b, a) != expected) {
        return testing::AssertionFailure() << "orders " << ti[0] << ti[1] << ti[2]
                                           << " / " << ui[0] << ui[1] << ui[2];
      }
    } while (std::next_permutation(ui.begin(), ui.end()));
  } while (std::next_permutation(ti.begin(), ti.end()));
  return testing::AssertionSuccess();
}

// An exact invertible affine map: an integer shear (determinant 3) tilts every plane off
// the axes, then a large translation, then a power-of-two scale that sends the exact
// evaluations through rescaling.
Triangle3 distorted(const Triangle3& t) {
  Triangle3 r;
  for (int i = 0; i < 3; ++i) {
    const Point3& p = t[i];
    r[i] = {std::ldexp(p[0] + p[1] + 0x1p40, -700),
            std::ldexp(p[1] + p[2] - 0x1p45, -700),
            std::ldexp(p[0] + 2 * p[2] + 5 * 0x1p38, -700)};
  }
  return r;
}

struct PairCase {
  const char* name;
  Triangle3 u;  // against kBase
  bool improper;
};

const Triangle3 kBase{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}};

const PairCase kPairCases[] = {
    {"crossing through the interior", {{{1, 1, -1}, {1, 1, 2}, {2, 2, 2}}}, true},
    {"parallel planes", {{{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}}, false},
    {"straddles the plane beside it", {{{5, 5, -1}, {5, 5, 1}, {6, 6, 1}}}, false},
    {"edge grazes an edge", {{{3, 3, -1}, {1, 1, 1}, {3, 3, 1}}}, true},
    {"corner touches the interior", {{{1, 1, 0}, {1, 1, 3}, {2, 3, 3}}}, true},
    {"corner touches an edge", {{{2, 0, 0}, {2, -1, 3}, {3, 1, 3}}}, true},
    {"edge in the plane beside it", {{{5, 0, 0}, {0, 5, 0}, {2, 2, 3}}}, false},
    {"coplanar overlapping", {{{1, 1, 0}, {5, 1, 0}, {1, 5, 0}}}, true},
    {"coplanar nested", {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}}, true},
    {"coplanar disjoint", {{{3, 3, 0}, {6, 3, 0}, {3, 6, 0}}}, false},
    {"coplanar collinear edges overlapping", {{{-1, 0, 0}, {5, 0, 0}, {2, -3, 0}}}, true},
    {"coplanar collinear edges apart", {{{5, 0, 0}, {7, 0, 0}, {6, -2, 0}}}, false},
    {"coplanar corner on an edge", {{{2, 2, 0}, {5, 5, 0}, {6, 1, 0}}}, true},
    {"shared corner, far edge pierces", {{{0, 0, 0}, {1, 1, -2}, {1, 1, 2}}}, true},
    {"shared corner, far edge through a corner",
     {{{0, 0, 0}, {4, -1, 1}, {4, 1, -1}}},
     true},
    {"shared corner, edge runs inside", {{{0, 0, 0}, {1, 1, 0}, {1, 1, 3}}}, true},
    {"shared corner, edge in plane points away",
     {{{0, 0, 0}, {-1, -1, 0}, {-1, 0, 2}}},
     false},
    {"shared corner, edge along an edge", {{{0, 0, 0}, {8, 0, 0}, {0, -1, 5}}}, true},
    {"shared corner, coplanar sectors overlap",
     {{{0, 0, 0}, {-1, 2, 0}, {2, -1, 0}}},
     true},
    {"shared corner, coplanar sector holds it",
     {{{0, 0, 0}, {-1, 9, 0}, {9, -1, 0}}},
     true},
    {"shared corner, coplanar sectors apart",
     {{{0, 0, 0}, {-2, 0, 0}, {-1, -2, 0}}},
     false},
    {"shared edge, opposite sides in one plane",
     {{{0, 0, 0}, {4, 0, 0}, {2, -3, 0}}},
     false},
    {"shared edge, folded out of the plane", {{{0, 0, 0}, {4, 0, 0}, {2, 1, 3}}}, false},
    {"shared edge, folded onto itself", {{{0, 0, 0}, {4, 0, 0}, {1, 1, 0}}}, true},
    {"shared edge, same side reaching beyond", {{{0, 0, 0}, {4, 0, 0}, {5, 5, 0}}}, true},
    {"duplicated triangle", kBase, true},
};

TEST(TrianglesMeetImproperlyTest, HandBuiltCases) {
  for (const PairCase& c : kPairCases) {
    EXPECT_TRUE(order_free(kBase, c.u, c.improper)) << c.name;
    EXPECT_TRUE(order_free(distorted(kBase), distorted(c.u), c.improper))
        << c.name << " (distorted)";
  }
}

// Whether the origin lies in the convex hull of pts. If not, a plane through the origin
// separates them, with a normal among: a facet normal (solid hull), the plane normal or
// an in-plane edge normal (flat hull), the direction or the normal towards it (hull on a
// line).
bool hull_contains_origin(const std::vector<IVec>& pts) {
  std::vector<IVec> edges, axes;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    for (std::size_t j = i + 1; j < pts.size(); ++j) {
      const IVec d = minus(pts[j], pts[i]);
      edges.push_back(d);
      axes.push_back(d);
      axes.push_back(cross(d, cross(pts[i], d)));
      for (std::size_t k = j + 1; k < pts.size(); ++k) {
        axes.push_back(cross(d, minus(pts[k], pts[i])));
      }
    }
  }
  const std::size_t normals = axes.size();
  for (std::size_t a = 0; a < normals; ++a) {
    for (const IVec& e : edges) axes.push_back(cross(axes[a], e));
  }
  for (const IVec& axis : axes) {
    const auto above = [&axis](const IVec& p) { return dot(axis, p) > 0; };
    const auto below = [&axis](const IVec& p) { return dot(axis, p) < 0; };
    if (std::all_of(pts.begin(), pts.end(), above) ||
        std::all_of(pts.begin(), pts.end(), below)) {
      return false;
    }
  }
  return true;
}

bool holds(const ITriangle& t, const IVec& p) {
  return std::find(t.begin(), t.end(), p) != t.end();
}

// Independent answer from Minkowski differences and tangent cones, in integers.
bool oracle_improper(const ITriangle& t, const ITriangle& u) {
  std::vector<IVec> shared, t_only, u_only;
  for (const IVec& p : t) (holds(u, p) ? shared : t_only).push_back(p);
  for (const IVec& p : u) {
    if (!holds(t, p)) u_only.push_back(p);
  }
  switch (shared.size()) {
    case 0: {  // t and u meet iff the origin is in t - u
      std::vector<IVec> differences;
      for (const IVec& p : t) {
        for (const IVec& q : u) differences.push_back(minus(p, q));
      }
      return hull_contains_origin(differences);
    }
    case 1: {  // the corner cones share a ray iff the origin is in hull(t - s, s - u)
      const IVec& s = shared[0];
      return hull_contains_origin({minus(t_only[0], s), minus(t_only[1], s),
                                   minus(s, u_only[0]), minus(s, u_only[1])});
    }
    case 2: {  // seen along the shared edge each triangle is a ray; do they coincide?
      const IVec e = minus(shared[1], shared[0]);
      const IVec rt = cross(e, minus(t_only[0], shared[0]));
      const IVec ru = cross(e, minus(u_only[0], shared[0]));
      return is_zero(cross(rt, ru)) && dot(rt, ru) > 0;
    }
    default:
      return true;
  }
}

Triangle3 placed(const ITriangle& t, const IVec& offset, int scale) {
  Triangle3 r;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k)
      r[i][k] = scaled(static_cast<double>(t[i][k] + offset[k]), scale);
  }
  return r;
}

TEST(TrianglesMeetImproperlyTest, RandomGridPairsMatchOracleUnderExactTransforms) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<std::int64_t> coord(0, 2), shift(-(1 << 20), 1 << 20);
  std::uniform_int_distribution<int> pick(0, 5), scale_exp(-1000, 900);
  std::set<std::pair<std::size_t, bool>> outcomes;
  for (int trial = 0; trial < 3000; ++trial) {
    ITriangle t, u;
    for (IVec& p : t) {
      for (auto& x : p) x = coord(rng);
    }
    for (IVec& p : u) {
      const int k = pick(rng);  // reuse a corner of t half of the time
      if (k < 3) {
        p = t[k];
      } else {
        for (auto& x : p) x = coord(rng);
      }
    }
    const auto flat = [](const ITriangle& s) {
      return is_zero(cross(minus(s[1], s[0]), minus(s[2], s[0])));
    };
    if (flat(t) || flat(u)) continue;
    const bool expected = oracle_improper(t, u);
    const auto shared = static_cast<std::size_t>(
        std::count_if(t.begin(), t.end(), [&u](const IVec& p) { return holds(u, p); }));
    outcomes.insert({shared, expected});
    ASSERT_TRUE(order_free(placed(t, {}, 0), placed(u, {}, 0), expected));
    const std::int64_t unit = std::int64_t{1} << 30;
    const IVec offset{shift(rng) * unit, shift(rng) * unit, shift(rng) * unit};
    const int scale = scale_exp(rng);
    ASSERT_TRUE(order_free(placed(t, offset, scale), placed(u, offset, scale), expected))
        << "scale 2^" << scale;
  }
  // Every branch of the case split, with both answers where both exist.
  const std::set<std::pair<std::size_t, bool>> all{
      {0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}, {3, true}};
  EXPECT_EQ(outcomes, all);
}

}  // namespace
}  // namespace karvel
