#pragma once

#include <optional>
#include <string_view>

namespace vemra {

// The order in which a refinement splits its candidates. All give the same guarantees:
// every longest edge within twice the size, conformity, every angle at least half the
// input's smallest (longest-edge propagation keeps it in any order).
enum class SplitOrder {
  // The longest candidate first, ties as a standard binary heap breaks them: one global
  // order, exactly repeatable against the reference refinement.
  exact,
  // Candidates by length bands of a factor of about 2^(1/16), the longest band first,
  // the most recently queued first within a band: the triangles a split just made are
  // split next, while they are in cache. About twice the speed, and within a fraction of
  // a percent of the exact order's triangle count.
  banded,
  // The banded order on every core, refine()'s default: the candidates of a band taken
  // in batches of a fixed size, each batch split side by side where its splits reshape
  // no triangle in common. The same model, bit for bit, on any number of threads
  // (another model than the serial banded order's, as many triangles to within a
  // fraction of a percent). On one thread within 10 % of `banded`, on two up to 1.9
  // times it when memory keeps up with both (see docs/performance.md).
  parallel,
};

// The order's name, as the tool and Python spell it: "exact", "banded", "parallel".
inline const char* split_order_name(SplitOrder order) {
  switch (order) {
    case SplitOrder::exact:
      return "exact";
    case SplitOrder::banded:
      return "banded";
    case SplitOrder::parallel:
      break;
  }
  return "parallel";
}

// The order of that name, if it is one.
inline std::optional<SplitOrder> split_order_named(std::string_view name) {
  for (const SplitOrder order :
       {SplitOrder::exact, SplitOrder::banded, SplitOrder::parallel}) {
    if (name == split_order_name(order)) return order;
  }
  return std::nullopt;
}

}  // namespace vemra
