#pragma once

// The window-state store's file: for each window label, the state it had when last saved. Only
// the state flags the module is configured with are written and read back; the others are left
// to the window's own defaults. A file that cannot be read or is not such a JSON object counts
// as empty, so the windows start with their defaults, and the next save replaces it.
//
// {"main": {"width": 1200, "height": 800, "x": 40, "y": 30, "maximized": false,
//           "visible": true, "fullscreen": false}, ...}
//
// Sizes and positions are in the shell's window coordinates (logical pixels): the size of the
// window's content, the position of its frame.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "shell/shell_builder.h"

namespace kivo {

struct WindowStateSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const WindowStateSize&, const WindowStateSize&) = default;
};

struct WindowStatePosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const WindowStatePosition&, const WindowStatePosition&) = default;
};

// One window's saved state; a member is absent when its flag is off or it was never saved.
struct SavedWindowState {
  std::optional<WindowStateSize> size;
  std::optional<WindowStatePosition> position;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

using WindowStates = std::map<std::string, SavedWindowState, std::less<>>;

// Keeps only the members whose flag is on.
SavedWindowState filter_window_state(SavedWindowState state, const plugin::WindowStateFlags& flags);

// The states in the file's text, keeping only the members whose flag is on. Text that is not a
// JSON object yields no state at all; within it, an entry that is not an object and a member of
// the wrong type or out of range are skipped.
WindowStates parse_window_states(std::string_view text, const plugin::WindowStateFlags& flags);
std::string serialize_window_states(const WindowStates& states);

// Reads the file; a missing, unreadable or corrupt file yields no state.
WindowStates load_window_states(const std::filesystem::path& file,
                                const plugin::WindowStateFlags& flags);
// Writes the whole file through a temporary file in the same folder, renamed over it, so a
// reader never sees half a file. Creates the folder when it is missing.
Status save_window_states(const std::filesystem::path& file, const WindowStates& states);

bool is_window_state_denied(std::string_view label, const std::vector<std::string>& denylist);

// What restoring a window does, from its saved state (none: nothing saved yet). Position and
// size are applied before the maximized and full-screen states; show_and_focus comes last. With
// the visible flag on, a window is shown and focused when it was saved visible or nothing was
// saved for it; a window is never hidden.
struct WindowRestore {
  std::optional<WindowStateSize> size;
  std::optional<WindowStatePosition> position;
  std::optional<bool> maximized;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
  bool show_and_focus = false;
};

WindowRestore plan_window_restore(const std::optional<SavedWindowState>& saved,
                                  const plugin::WindowStateFlags& flags);

// The part of a screen that windows may take (without the desktop's panels), in window
// coordinates.
struct ScreenArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The size a window is restored at: the saved size cut down to the area of the screen it lands
// on, so that no window opens larger than its screen (a window system may fail to give a huge
// window its surface). None when no screen could hold the saved size at all (or it is not a
// size): such a value comes from a damaged file, and the window keeps its default size.
std::optional<WindowStateSize> fit_restored_size(WindowStateSize saved, const ScreenArea& landing,
                                                 std::span<const ScreenArea> screens);

}  // namespace kivo
