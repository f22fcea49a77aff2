#pragma once

#include "shell/shell.h"

namespace kivo {

// Brings the overlay window in line with the game state: hidden unless a game runs and both
// overlay flags are raised; otherwise laid over the game window, on top and click-through, and
// the game's name announced to the pages when it changed. Callable from any thread; it never
// waits for a window operation.
void sync_overlay(const AppHandle& app);

}  // namespace kivo
