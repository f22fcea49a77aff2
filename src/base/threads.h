#pragma once

#include <chrono>
#include <functional>

#include "base/status.h"

namespace kivo {

// How the background loops sleep. The real one blocks the thread; tests pass one that returns at
// once and records what was asked, so a loop runs many passes without waiting.
using SleepFn = std::function<void(std::chrono::nanoseconds)>;

void sleep_for_real(std::chrono::nanoseconds duration);

// Starts `body` on a new detached thread with the platform's default stack size.
using SpawnDetachedFn = std::function<Status(std::function<void()> body)>;

Status spawn_detached_thread(std::function<void()> body);

}  // namespace kivo
