#pragma once

// The line on standard error that says a long run is moving: once the run has taken
// about a second, the phase (reading, refining or remeshing, checking and writing) and
// the triangles so far against the estimate, redrawn a few times a second by a thread
// of its own (a phase such as reading reports nothing while it works). Cleared when the
// run ends, and never drawn unless asked (a terminal, and no --quiet).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vemra::tool {

class ProgressLine {
 public:
  enum class Phase { reading, refining, remeshing, writing };

  // `out`: where to draw; none: nothing is drawn and no thread runs.
  explicit ProgressLine(std::FILE* out);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { stop(); }
  // Stops the thread and clears the line: before anything else is printed.
  void stop();

  void phase(Phase phase) { phase_.store(phase, std::memory_order_relaxed); }
  void triangles(std::size_t now, double estimate) {
    triangles_.store(now, std::memory_order_relaxed);
    estimate_.store(estimate, std::memory_order_relaxed);
  }

 private:
  void draw();

  std::FILE* out_;
  std::atomic<Phase> phase_{Phase::reading};
  std::atomic<std::size_t> triangles_{0};
  std::atomic<double> estimate_{0};
  bool drawn_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_{false};
  std::thread thread_;
};

}  // namespace vemra::tool
