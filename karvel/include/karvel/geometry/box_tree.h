#pragma once

// A bounding-box tree over items given by their axis-aligned boxes: which items' boxes
// overlap a box, and which item is nearest a point, in O(log n) for well-spread items.
// Built once, then read-only: safe to query from many threads at once.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <karvel/basic/common.h>

namespace karvel {

struct Box3 {
  std::array<double, 3> low{}, high{};
  bool overlaps(const Box3& other) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (low[axis] > other.high[axis] || other.low[axis] > high[axis]) return false;
    }
    return true;
  }
  // The squared distance from p to the box, 0 inside.
  double distance2(const std::array<double, 3>& p) const;
};

class BoxTree {
 public:
  // REQUIRES: every box's low <= high (NaN-free).
  explicit BoxTree(std::vector<Box3> boxes);

  std::size_t size() const { return boxes_.size(); }
  // Every item once, leaf after leaf: items next in this order lie near each other, so
  // queries made in it find their path in cache.
  const std::vector<index_t>& spatial_order() const { return order_; }
  const Box3& box(index_t item) const { return boxes_[item]; }

  // Calls visit(item) for every item whose box overlaps `box` (touching counts).
  void for_each_overlapping(const Box3& box,
                            const std::function<void(index_t item)>& visit) const;

  // The item that minimises distance2(item), an exact squared distance from p to the
  // item, which is never less than the squared distance from p to its box; NO_ID when
  // there is none. Ties go to the lower item.
  index_t nearest(const std::array<double, 3>& p,
                  const std::function<double(index_t item)>& distance2) const;

 private:
  struct Node {
    Box3 box;
    index_t first{0};  // a leaf's entries of order_: [first, first + count)
    index_t count{0};  // 0 for an inner node
    index_t left{0}, right{0};
  };
  index_t build(index_t begin, index_t end,
                const std::vector<std::array<double, 3>>& centres);

  std::vector<Box3> boxes_;
  std::vector<index_t> order_;
  std::vector<Node> nodes_;
};

}  // namespace karvel
