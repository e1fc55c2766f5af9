/*
 * Draws the progress line. The constructor starts a thread that stays silent for a second, then
 * redraws every quarter second until stop() sets done_ under the mutex and wakes it. The phase and
 * counts are atomics stored without the lock, so one drawn line may pair a new count with an older
 * estimate.
 */
#include "progress_line.h"

#include <chrono>
#include <cmath>

namespace vemra::tool {
namespace {

const char* name(ProgressLine::Phase phase) {
  switch (phase) {
    case ProgressLine::Phase::reading:
      return "reading";
    case ProgressLine::Phase::refining:
      return "refining";
    case ProgressLine::Phase::remeshing:
      return "remeshing";
    case ProgressLine::Phase::writing:
      break;
  }
  // Phase::writing, and any value outside the enumerators, falls through to this name.
  return "checking and writing";
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out) : out_{out} {
  if (!out_) return;
  thread_ = std::thread{[this] {
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock{mutex_};
    // Quiet for a short run: the first line after a second.
    if (wake_.wait_for(lock, 1s, [this] { return done_; })) return;
    do {
      draw();
    } while (!wake_.wait_for(lock, 250ms, [this] { return done_; }));
  }};
}

void ProgressLine::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock{mutex_};
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // drawn_ is read only after join, so it is never read while the thread is still writing it.
  if (drawn_) {
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  }
}

void ProgressLine::draw() {
  const Phase phase = phase_.load(std::memory_order_relaxed);
  const std::size_t triangles = triangles_.load(std::memory_order_relaxed);
  const double estimate = estimate_.load(std::memory_order_relaxed);
  // Counts are shown only while refining or remeshing, and only when both the count and the
  // estimate are positive.
  if (triangles > 0 && estimate > 0 &&
      (phase == Phase::refining || phase == Phase::remeshing)) {
    std::fprintf(out_, "\rvemra-refine: %s, %zu triangles of about %.0f\033[K",
                 name(phase), triangles, std::round(estimate));
  } else {
    std::fprintf(out_, "\rvemra-refine: %s\033[K", name(phase));
  }
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace vemra::tool
