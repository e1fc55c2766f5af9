#include <karvel/geometry/exact_predicates.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace karvel {
namespace {

template <std::size_t D, std::size_t N>
using Points = std::array<std::array<double, D>, N>;

// Relative error bounds of the filters (unit roundoff 2^-53): each term passes through at
// most 4 (2D) or 8 (3D) roundings, plus slack for rounding the permanent and the bound.
constexpr double kEps = 0x1p-53;
constexpr double kBound2 = (4.0 + 64.0 * kEps) * kEps;
constexpr double kBound3 = (8.0 + 256.0 * kEps) * kEps;
// Absolute allowance for products that underflow, far above their worst error.
constexpr double kUnderflowSlack = 0x1p-1000;

// The exact path needs coordinates within [2^-kSafeExp, 2^kSafeExp] or zero: they are
// multiples of 2^-352, so products of three differences are multiples of 2^-1056 and no
// rounding residual underflows, while the upper end keeps such products far from
// overflow.
constexpr int kSafeExp = 300;
constexpr double kMinSafe = 0x1p-300;
constexpr double kMaxSafe = 0x1p+300;

// Nonoverlapping components in increasing magnitude, zeros dropped: the last one carries
// the sign of the exact sum.
// On the stack, never allocated: the exact path runs for every coplanar pair of a flat
// mesh. 192 components hold the largest, a sum of three products of a difference (2) and
// a 2 x 2 determinant (16).
class Expansion {
 public:
  double* begin() { return components_.data(); }
  double* end() { return components_.data() + size_; }
  const double* begin() const { return components_.data(); }
  const double* end() const { return components_.data() + size_; }
  double& operator[](std::size_t i) { return components_[i]; }
  bool empty() const { return size_ == 0; }
  double back() const { return components_[size_ - 1]; }
  void resize(std::size_t size) { size_ = size; }
  void push_back(double x) { components_[size_++] = x; }

 private:
  std::array<double, 192> components_;
  std::size_t size_{0};
};

// Adds b to e exactly (two_sum through the components), keeping e's invariants.
void grow(Expansion& e, double b) {
  std::size_t kept = 0;
  for (const double c : e) {
    const double s = b + c;
    const double bv = s - c;
    const double err = (c - (s - bv)) + (b - bv);
    b = s;
    if (err != 0) e[kept++] = err;
  }
  e.resize(kept);
  if (b != 0) e.push_back(b);
}

Expansion sum(Expansion e, const Expansion& f) {
  for (const double x : f) grow(e, x);
  return e;
}

// Exact product: each pair contributes its rounded product and the fma residual.
Expansion product(const Expansion& e, const Expansion& f) {
  Expansion h;
  for (const double x : e) {
    for (const double y : f) {
      const double p = x * y;
      grow(h, std::fma(x, y, -p));
      grow(h, p);
    }
  }
  return h;
}

Expansion difference(double x, double y) {
  Expansion e;
  grow(e, x);
  grow(e, -y);
  return e;
}

// a * d - b * c, exactly.
Expansion cross(const Expansion& a, const Expansion& b, const Expansion& c,
                const Expansion& d) {
  Expansion bc = product(b, c);
  for (double& x : bc) x = -x;
  return sum(product(a, d), bc);
}

int sign(const Expansion& e) {
  if (e.empty()) return 0;
  return e.back() > 0 ? 1 : -1;
}

template <std::size_t D, std::size_t N>
bool in_safe_range(const Points<D, N>& pts) {
  for (const auto& p : pts) {
    for (const double x : p) {
      const double m = std::fabs(x);
      if (m != 0 && !(m >= kMinSafe && m <= kMaxSafe)) return false;
    }
  }
  return true;
}

// Brings the largest magnitude into [2^(kSafeExp-1), 2^kSafeExp); a uniform positive
// scaling leaves the sign of both determinants unchanged.
template <std::size_t D, std::size_t N>
Points<D, N> rescaled(Points<D, N> pts) {
  int top = std::numeric_limits<int>::min();
  for (const auto& p : pts) {
    for (const double x : p) {
      if (x != 0) top = std::max(top, std::ilogb(x));
    }
  }
  for (auto& p : pts) {
    for (double& x : p) x = std::ldexp(x, kSafeExp - 1 - top);
  }
  return pts;
}

// Row r holds p[r + 1] - p[0] as exact expansions.
template <std::size_t D>
std::array<std::array<Expansion, D>, D> exact_differences(const Points<D, D + 1>& p) {
  std::array<std::array<Expansion, D>, D> rows;
  for (std::size_t r = 0; r < D; ++r) {
    for (std::size_t k = 0; k < D; ++k) rows[r][k] = difference(p[r + 1][k], p[0][k]);
  }
  return rows;
}

int exact_orient2d(const Points<2, 3>& p) {
  const auto m = exact_differences<2>(p);
  return sign(cross(m[0][0], m[0][1], m[1][0], m[1][1]));
}

int exact_orient3d(const Points<3, 4>& p) {
  const auto m = exact_differences<3>(p);
  Expansion det;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    det = sum(det, product(m[2][k], cross(m[0][i], m[0][j], m[1][i], m[1][j])));
  }
  return sign(det);
}

// Sign of det when it clears the error bound, 0 when the filter cannot decide (also when
// an overflow turned det or the bound into inf or NaN).
int filtered_sign(double det, double bound) {
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return 0;
}

int filtered_orient2d(const Point2& a, const Point2& b, const Point2& c) {
  const double left = (b[0] - a[0]) * (c[1] - a[1]);
  const double right = (b[1] - a[1]) * (c[0] - a[0]);
  return filtered_sign(left - right,
                       kBound2 * (std::fabs(left) + std::fabs(right)) + kUnderflowSlack);
}

int filtered_orient3d(const Point3& a, const Point3& b, const Point3& c,
                      const Point3& d) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  const double wx = d[0] - a[0], wy = d[1] - a[1], wz = d[2] - a[2];
  const double uyvz = uy * vz, uzvy = uz * vy;
  const double uzvx = uz * vx, uxvz = ux * vz;
  const double uxvy = ux * vy, uyvx = uy * vx;
  const double det = wx * (uyvz - uzvy) + wy * (uzvx - uxvz) + wz * (uxvy - uyvx);
  const double awx = std::fabs(wx), awy = std::fabs(wy), awz = std::fabs(wz);
  const double permanent = awx * (std::fabs(uyvz) + std::fabs(uzvy)) +
                           awy * (std::fabs(uzvx) + std::fabs(uxvz)) +
                           awz * (std::fabs(uxvy) + std::fabs(uyvx));
  // An underflowed product is off by up to 2^-1075 absolutely, then multiplied by a w.
  const double slack = kUnderflowSlack * (awx + awy + awz + 1);
  return filtered_sign(det, kBound3 * permanent + slack);
}

}  // namespace

int orient2d(const Point2& a, const Point2& b, const Point2& c) {
  const int fast = filtered_orient2d(a, b, c);
  if (fast != 0) return fast;
  const Points<2, 3> p{a, b, c};
  return exact_orient2d(in_safe_range(p) ? p : rescaled(p));
}

int orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  const int fast = filtered_orient3d(a, b, c, d);
  if (fast != 0) return fast;
  const Points<3, 4> p{a, b, c, d};
  return exact_orient3d(in_safe_range(p) ? p : rescaled(p));
}

}  // namespace karvel
