#include "app/update.h"

#include <atomic>
#include <limits>

#include "app/updater_release.h"
#include "config/app_context.h"
#include "signals/title_signals.h"
#include "web/minisign.h"

namespace kivo {

std::expected<UpdateAttempt, std::string> check_and_install_update(const AppHandle& app) {
  // Read once: a call that begins later does not stop an attempt already under way.
  if (IN_CALL.load(std::memory_order_relaxed)) return UpdateAttempt::skipped_in_call;

  auto updater = app.shell().build_updater();
  if (!updater) return std::unexpected(updater.error());
  auto release = (*updater)->check();
  if (!release) return std::unexpected(release.error());
  if (!*release) return UpdateAttempt::no_update;

  {
    auto archive = (*updater)->download(**release);
    if (!archive) return std::unexpected(archive.error());
    auto trusted_comment = verify_minisign_signature_of_file(archive->path(), (*release)->signature,
                                                             (*updater)->public_key());
    if (!trusted_comment) return std::unexpected(trusted_comment.error());
    // The description is not signed: only the signed comment says what the archive is.
    auto bound = check_signed_release(*trusted_comment, **release, app.context().package.version,
                                      current_update_target());
    if (!bound) return std::unexpected(bound.error());
    auto installed = (*updater)->install(**release, archive->path());
    if (!installed) return std::unexpected(installed.error());
  }  // the downloaded archive is removed here

  app.shell().restart_app();
  return UpdateAttempt::restarting;
}

void run_update_schedule(const AppHandle& app, const SleepFn& sleep, size_t max_attempts) {
  if (max_attempts == 0) return;
  sleep(UPDATE_FIRST_DELAY);
  for (size_t attempt = 1;; ++attempt) {
    std::expected<UpdateAttempt, std::string> result = UpdateAttempt::no_update;
    app.shell().block_on([&] { result = check_and_install_update(app); });
    // Errors are dropped: the next attempt comes after the pause.
    if (result && *result == UpdateAttempt::restarting) return;
    if (attempt == max_attempts) return;
    sleep(UPDATE_PAUSE);
  }
}

void delayed_update_thread(AppHandle app, const SleepFn& sleep) {
  run_update_schedule(app, sleep, std::numeric_limits<size_t>::max());
  // The restart has been handed to the event loop, which ends this process.
  for (;;) sleep(UPDATE_PAUSE);
}

}  // namespace kivo
