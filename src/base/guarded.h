#pragma once

#include <mutex>
#include <utility>

namespace kivo {

// A value behind its own mutex. The process-wide statics use it so that each lock guards exactly
// one value and is never held across a call into the shell.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void store(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Runs `fn` on the value with the lock held, for a compare-and-store that must be atomic.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace kivo
