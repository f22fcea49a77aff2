#pragma once

// The background self-update: 20 s after start, and then 30 minutes after each attempt ends, one
// attempt to find, download, verify and install a newer release and restart into it. Nothing of
// it reaches the user or the pages; every error is dropped.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include "app/threads.h"
#include "kivo/build_config.h"
#include "shell/shell.h"

namespace kivo {

// 20 s in production; a test build may shorten it.
inline constexpr std::chrono::seconds UPDATE_FIRST_DELAY{build::UPDATE_FIRST_DELAY_SECONDS};
inline constexpr std::chrono::seconds UPDATE_PAUSE{1800};

enum class UpdateAttempt {
  skipped_in_call,
  no_update,
  restarting,  // a release was installed and the restart was asked for
};

// One attempt, with the steps in order: the call gate (IN_CALL, read once), a fresh updater,
// check, download, verification against the updater's public key and of what the signed comment
// says the archive is (this product, the offered version, this platform), installation, restart.
std::expected<UpdateAttempt, std::string> check_and_install_update(const AppHandle& app);

// The thread body: never returns. After a restart has been asked for, it only waits for the
// process to end.
void delayed_update_thread(AppHandle app, const SleepFn& sleep);

// The schedule of delayed_update_thread, ending after `max_attempts` attempts or once a restart
// has been asked for.
void run_update_schedule(const AppHandle& app, const SleepFn& sleep, size_t max_attempts);

}  // namespace kivo
