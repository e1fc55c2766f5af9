/*
 * Builds a bounding-box hierarchy over a fixed list of axis-aligned boxes and answers two queries
 * on it: every box overlapping a query box, and the item nearest a point. The constructor numbers
 * the items into order_, and build() reorders that array so that each node covers one contiguous
 * range of it. Leaves record that range as first and count, and inner nodes have count 0 and two
 * children. Both queries start at node 0, the root.
 */
#include <karvel/geometry/box_tree.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

namespace karvel {
namespace {

// Ranges this small become leaves; 20 items split into 10 and 10, then each into 5 and 5.
constexpr index_t leaf_size = 8;

Box3 around(const Box3& a, const Box3& b) {
  Box3 box;
  for (int axis = 0; axis < 3; ++axis) {
    box.low[axis] = std::min(a.low[axis], b.low[axis]);
    box.high[axis] = std::max(a.high[axis], b.high[axis]);
  }
  return box;
}

}  // namespace

// Squared distance from p to the box, 0 inside it; with low 0, high 1 and p at 3, above is 2 and
// adds 4.
double Box3::distance2(const std::array<double, 3>& p) const {
  double sum = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double below = low[axis] - p[axis], above = p[axis] - high[axis];
    const double d = std::max({below, above, 0.0});
    sum += d * d;
  }
  return sum;
}

BoxTree::BoxTree(std::vector<Box3> boxes) : boxes_{std::move(boxes)} {
  if (boxes_.empty()) return;
  order_.resize(boxes_.size());
  std::vector<std::array<double, 3>> centres(boxes_.size());
  for (index_t i = 0; i < boxes_.size(); ++i) {
    order_[i] = i;
    for (int axis = 0; axis < 3; ++axis) {
      centres[i][axis] = 0.5 * (boxes_[i].low[axis] + boxes_[i].high[axis]);
    }
  }
  // Only a capacity hint: leaves may hold fewer items, and emplace_back grows past it.
  nodes_.reserve(2 * boxes_.size() / leaf_size + 1);
  build(0, static_cast<index_t>(boxes_.size()), centres);
}

// Splits at the median of the centres along the box's longest side: a balanced tree
// whatever the spread, so depth stays log n.
index_t BoxTree::build(index_t begin, index_t end,
                       const std::vector<std::array<double, 3>>& centres) {
  // Nodes are read again by index after recursion because emplace_back may reallocate nodes_.
  const auto node = static_cast<index_t>(nodes_.size());
  nodes_.emplace_back();
  Box3 box = boxes_[order_[begin]];
  for (index_t i = begin + 1; i < end; ++i) box = around(box, boxes_[order_[i]]);
  nodes_[node].box = box;
  if (end - begin <= leaf_size) {
    nodes_[node].first = begin;
    nodes_[node].count = end - begin;
    return node;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (box.high[a] - box.low[a] > box.high[axis] - box.low[axis]) axis = a;
  }
  const index_t middle = begin + (end - begin) / 2;
  // The index tie-break gives a strict total order, so equal centres split the same way every
  // time.
  std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                   [&](index_t a, index_t b) {
                     return centres[a][axis] < centres[b][axis] ||
                            (centres[a][axis] == centres[b][axis] && a < b);
                   });
  const index_t left = build(begin, middle, centres);
  const index_t right = build(middle, end, centres);
  nodes_[node].left = left;
  nodes_[node].right = right;
  return node;
}

void BoxTree::for_each_overlapping(const Box3& box,
                                   const std::function<void(index_t)>& visit) const {
  if (nodes_.empty()) return;
  // The tree is balanced: its depth is below 64 for any index_t count.
  index_t stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    if (!node.box.overlaps(box)) continue;
    // A count of 0 marks an inner node, since every leaf range is nonempty.
    if (node.count == 0) {
      stack[top++] = node.left;
      stack[top++] = node.right;
      continue;
    }
    for (index_t i = node.first; i < node.first + node.count; ++i) {
      // The node box only bounds its items, so each item is tested on its own.
      if (boxes_[order_[i]].overlaps(box)) visit(order_[i]);
    }
  }
}

index_t BoxTree::nearest(const std::array<double, 3>& p,
                         const std::function<double(index_t)>& distance2) const {
  if (nodes_.empty()) return NO_ID;
  using Entry = std::pair<double, index_t>;  // (distance to the node's box, node)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  open.push({nodes_[0].box.distance2(p), 0});
  double best = HUGE_VAL;
  index_t best_item = NO_ID;
  // Best-first search: it stops once the nearest unexplored box is farther than best, and `<=`
  // keeps equal-distance boxes that may hold a smaller index.
  while (!open.empty() && open.top().first <= best) {
    const Node& node = nodes_[open.top().second];
    open.pop();
    if (node.count == 0) {
      for (const index_t child : {node.left, node.right}) {
        const double d = nodes_[child].box.distance2(p);
        if (d <= best) open.push({d, child});
      }
      continue;
    }
    for (index_t i = node.first; i < node.first + node.count; ++i) {
      const index_t item = order_[i];
      // The box distance serves as a cheap bound that skips the callback.
      if (boxes_[item].distance2(p) > best) continue;
      const double d = distance2(item);
      // Ties go to the smaller item index.
      if (d < best || (d == best && item < best_item)) {
        best = d;
        best_item = item;
      }
    }
  }
  return best_item;
}

}  // namespace karvel
