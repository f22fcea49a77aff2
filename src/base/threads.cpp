/*
 * Real sleep and thread-start functions for SleepFn and SpawnDetachedFn; a thread that cannot
 * start becomes an error Status.
 */
#include "base/threads.h"

#include <system_error>
#include <thread>

namespace kivo {

void sleep_for_real(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

Status spawn_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& error) {
    return std::unexpected(error.what());
  }
}

}  // namespace kivo
