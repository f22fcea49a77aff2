#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/threads.h"
#include "overlay/game_state.h"
#include "overlay/overlay_regions.h"  // handle_overlay_title, registered next to these threads
#include "shell/shell.h"

namespace kivo {

// How the overlay loops wait while their flags are lowered: returns once `ready` holds. The real
// one blocks until a raise makes it hold; tests pass one that returns at once or ends the loop.
using FlagWaitFn = std::function<void(const std::function<bool()>& ready)>;

// Every 100 ms while a flag is raised: lowers both overlay flags and, when either had been
// raised, re-syncs the overlay, so it hides again unless a tracker raised both flags in the
// meantime. While both are lowered a tick would do nothing, so the loop waits for a raise instead
// and the thread stays asleep. Never returns. `own_pid` is the application's own process id;
// nothing here needs it on macOS.
void overlay_follow_loop(AppHandle app, uint32_t own_pid, const SleepFn& sleep,
                         const FlagWaitFn& wait = wait_for_overlay_flags);

// One pass of the follow loop, after its sleep.
void overlay_follow_tick(const AppHandle& app);

// Has nothing to do on macOS: it lets go of its application handle and ends.
void idle_thread_body(AppHandle app);

// Every 40 ms, while both overlay flags are raised, takes a copy of the overlay page's regions.
// While either is lowered it waits for a raise instead of ticking. Never returns. On macOS, where
// nothing raises the flags, the thread never wakes.
void overlay_region_loop(AppHandle app, const SleepFn& sleep,
                         const FlagWaitFn& wait = wait_for_overlay_flags);

// One pass of the region loop, after its sleep: the regions it copied, or none when a flag was
// lowered (and OVERLAY_REGIONS was not touched).
std::optional<std::vector<OverlayRegion>> overlay_region_tick();

}  // namespace kivo
