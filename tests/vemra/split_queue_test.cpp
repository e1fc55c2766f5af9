#include <cmath>
#include <map>
#include <queue>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vemra/remeshing/detail/banded_queue.h>
#include <vemra/remeshing/detail/split_queue.h>

namespace vemra::detail {
namespace {

struct Record {
  double length;
  int tag;
};

struct LengthLess {
  bool operator()(const Record& a, const Record& b) const { return a.length < b.length; }
};

// The split order is part of the result: the queue must pop exactly as the standard
// heap does, equal lengths included, whatever the mix of pushes and pops.
TEST(SplitQueue, PopsInTheStandardHeapOrder) {
  std::mt19937 random{1234};
  for (const int distinct_lengths : {1, 3, 50, 100000}) {
    SCOPED_TRACE(distinct_lengths);
    SplitQueue<Record> queue;
    std::priority_queue<Record, std::vector<Record>, LengthLess> reference;
    int tag = 0;
    for (int step = 0; step < 20000; ++step) {
      if (reference.empty() || random() % 3 != 0) {
        const Record record{double(random() % distinct_lengths), tag++};
        queue.reserve_one();
        queue.push(record.length, record);
        reference.push(record);
      } else {
        ASSERT_EQ(queue.top().tag, reference.top().tag) << "step " << step;
        queue.pop();
        reference.pop();
      }
      ASSERT_EQ(queue.size(), reference.size());
    }
    while (!reference.empty()) {
      ASSERT_EQ(queue.top().tag, reference.top().tag);
      queue.pop();
      reference.pop();
    }
    EXPECT_TRUE(queue.empty());
  }
}

// The banded order is part of the result too: the highest band first and, within a band,
// the newest value first, whatever its length there. Bands hold more values than a
// chunk, and a cleared queue reuses its chunks.
TEST(BandedQueue, PopsTheNewestOfTheHighestBand) {
  std::mt19937 random{4321};
  BandedQueue<Record> queue;
  for (const int round : {0, 1}) {
    SCOPED_TRACE(round);
    // Per band, its values as a stack.
    std::map<std::uint32_t, std::vector<int>> reference;
    std::size_t size = 0;
    int tag = 0;
    for (int step = 0; step < 30000; ++step) {
      if (size == 0 || random() % 3 != 0) {
        // Two octaves: 32 bands, each soon holding more than a chunk.
        const double length =
            std::ldexp(1.0 + (random() % 1000) / 1000.0, static_cast<int>(random() % 2));
        queue.reserve_one();
        queue.push(length, Record{length, tag});
        reference[BandedQueue<Record>::band_of(length)].push_back(tag++);
        ++size;
      } else {
        auto highest = std::prev(reference.end());
        ASSERT_EQ(queue.top().tag, highest->second.back()) << "step " << step;
        queue.pop();
        highest->second.pop_back();
        if (highest->second.empty()) reference.erase(highest);
        --size;
      }
      ASSERT_EQ(queue.size(), size);
    }
    queue.clear();
    EXPECT_TRUE(queue.empty());
  }
}

}  // namespace
}  // namespace vemra::detail
