#pragma once

// What the pieces remeshed side by side share with the call that runs them: how many
// triangles they hold, and whether to stop. The caller's progress callback is asked on
// the calling thread only (it may hold a lock, or Python's interpreter), from inside the
// pieces' passes, at most about ten times a second: a stop is answered within a pass,
// not after a whole surface.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace vemra::isotropic_remeshing {

class RunGuard {
 public:
  // The remeshing was asked to stop: thrown out of the pieces' passes.
  struct Stopped {};

  // `ask(triangles)` returns false to stop; it is called on the thread that makes the
  // guard.
  explicit RunGuard(std::function<bool(std::size_t)> ask)
      : ask_{std::move(ask)}, caller_{std::this_thread::get_id()} {}

  // A piece holds `change` more (or fewer) triangles. Thread-safe.
  void count(std::int64_t change) { held_.fetch_add(change, std::memory_order_relaxed); }
  std::size_t triangles() const {
    const std::int64_t held = held_.load(std::memory_order_relaxed);
    return held > 0 ? static_cast<std::size_t>(held) : 0;
  }

  // Between two steps of a pass: throws Stopped once a stop was asked; on the calling
  // thread, asks first when a tenth of a second has gone by since the last time.
  void checkpoint() {
    if (std::this_thread::get_id() == caller_) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_ask_ >= std::chrono::milliseconds(100)) ask_now();
    }
    if (stopping_.load(std::memory_order_relaxed)) throw Stopped{};
  }
  // Asks now. REQUIRES: on the calling thread. Throws Stopped on a stop, and when the
  // callback throws: the other pieces stop too, and failure() holds what it threw.
  void ask_now() {
    last_ask_ = std::chrono::steady_clock::now();
    if (!stopping_.load(std::memory_order_relaxed)) {
      bool go_on = false;
      try {
        go_on = ask_(triangles());
      } catch (...) {
        failure_ = std::current_exception();
      }
      if (!go_on) stopping_.store(true, std::memory_order_relaxed);
    }
    if (stopping_.load(std::memory_order_relaxed)) throw Stopped{};
  }
  // What the callback threw, if it did. Read once every piece has ended.
  std::exception_ptr failure() const { return failure_; }

 private:
  std::function<bool(std::size_t)> ask_;
  std::thread::id caller_;
  std::chrono::steady_clock::time_point last_ask_{std::chrono::steady_clock::now()};
  std::atomic<std::int64_t> held_{0};
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;  // written on the calling thread only
};

}  // namespace vemra::isotropic_remeshing
