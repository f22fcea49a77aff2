/*
 * Converts between the window-state file's JSON and SavedWindowState values, applying the state
 * flags on every read, and plans how a saved state is applied to a window. Parsing goes entry by
 * entry through range-checked member readers, so a bad member drops only itself. Writing emits
 * only the members that are present. Restoring filters by the flags again, and size fitting is a
 * separate step in fit_restored_size.
 */
#include "app/modules/window_state_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/files.h"

namespace kivo {
namespace {

using nlohmann::json;

// Far beyond any screen, near enough to zero that no window system chokes on it.
constexpr int64_t MAX_EXTENT = 100'000;

// Only JSON integers count, so 1200.0 or "1200" reads as absent. An unsigned value above max is
// refused before the signed read, because reading a huge uint64 as int64 could wrap into range:
// 18446744073709551615 would read as -1. Any value inside [min, max] fits int32.
std::optional<int32_t> integer_member(const json& object, const char* key, int64_t min,
                                      int64_t max) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(max)) return std::nullopt;
  int64_t value = it->get<int64_t>();
  if (value < min || value > max) return std::nullopt;
  return int32_t(value);
}

std::optional<bool> bool_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Sizes and positions are kept only in pairs: a width without a valid height gives no size. Width
// and height must be at least 1, while x and y may be negative, so x -200 is kept but width 0 is
// not.
SavedWindowState parse_entry(const json& entry) {
  SavedWindowState state;
  auto width = integer_member(entry, "width", 1, MAX_EXTENT);
  auto height = integer_member(entry, "height", 1, MAX_EXTENT);
  if (width && height) state.size = WindowStateSize{*width, *height};
  auto x = integer_member(entry, "x", -MAX_EXTENT, MAX_EXTENT);
  auto y = integer_member(entry, "y", -MAX_EXTENT, MAX_EXTENT);
  if (x && y) state.position = WindowStatePosition{*x, *y};
  state.maximized = bool_member(entry, "maximized");
  state.visible = bool_member(entry, "visible");
  state.decorated = bool_member(entry, "decorated");
  state.fullscreen = bool_member(entry, "fullscreen");
  return state;
}

// Absent members are left out rather than written as null, so parse_entry reads them back as
// absent.
json entry_json(const SavedWindowState& state) {
  json entry = json::object();
  if (state.size) {
    entry["width"] = state.size->width;
    entry["height"] = state.size->height;
  }
  if (state.position) {
    entry["x"] = state.position->x;
    entry["y"] = state.position->y;
  }
  if (state.maximized) entry["maximized"] = *state.maximized;
  if (state.visible) entry["visible"] = *state.visible;
  if (state.decorated) entry["decorated"] = *state.decorated;
  if (state.fullscreen) entry["fullscreen"] = *state.fullscreen;
  return entry;
}

}  // namespace

// Taken by value, so the caller's state is untouched; the decorations flag governs the decorated
// member.
SavedWindowState filter_window_state(SavedWindowState state,
                                     const plugin::WindowStateFlags& flags) {
  if (!flags.size) state.size.reset();
  if (!flags.position) state.position.reset();
  if (!flags.maximized) state.maximized.reset();
  if (!flags.visible) state.visible.reset();
  if (!flags.decorations) state.decorated.reset();
  if (!flags.fullscreen) state.fullscreen.reset();
  return state;
}

// Entries that are not objects are skipped, but an object with no valid member still yields an
// entry whose members are all absent.
WindowStates parse_window_states(std::string_view text, const plugin::WindowStateFlags& flags) {
  WindowStates states;
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return states;  // also the discarded value of a parse error
  for (const auto& [label, entry] : document.items()) {
    if (!entry.is_object()) continue;
    states.emplace(label, filter_window_state(parse_entry(entry), flags));
  }
  return states;
}

std::string serialize_window_states(const WindowStates& states) {
  json document = json::object();
  for (const auto& [label, state] : states) document[label] = entry_json(state);
  // The replace handler keeps a label with invalid UTF-8 from throwing; the newline ends the
  // file's last line.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

WindowStates load_window_states(const std::filesystem::path& file,
                                const plugin::WindowStateFlags& flags) {
  std::optional<std::string> text = read_file(file);
  // A missing file and a read failure look the same here: no states, not an error.
  if (!text) return {};
  return parse_window_states(*text, flags);
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  std::error_code error;
  // create_directories reports no error when the folder already exists, so only a real failure
  // stops the save.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return std::unexpected("cannot create " + file.parent_path().string() + ": " + error.message());

  return replace_file(file, serialize_window_states(states));
}

bool is_window_state_denied(std::string_view label, const std::vector<std::string>& denylist) {
  // Exact, case-sensitive match on the whole label.
  return std::ranges::find(denylist, label) != denylist.end();
}

WindowRestore plan_window_restore(const std::optional<SavedWindowState>& saved,
                                  const plugin::WindowStateFlags& flags) {
  WindowRestore restore;
  if (saved) {
    // Filtered again so the plan obeys the flags whatever state it is given. visible is not
    // copied; it only decides show_and_focus. With the visible flag on, a state saved with visible
    // false gives false and no saved state gives true; with the flag off it is always false.
    SavedWindowState state = filter_window_state(*saved, flags);
    restore.size = state.size;
    restore.position = state.position;
    restore.maximized = state.maximized;
    restore.decorated = state.decorated;
    restore.fullscreen = state.fullscreen;
  }
  // A window saved without a visible member (saved while the flag was off) counts as nothing
  // saved for visibility.
  if (flags.visible) restore.show_and_focus = !saved || saved->visible.value_or(true);
  return restore;
}

std::optional<WindowStateSize> fit_restored_size(WindowStateSize saved, const ScreenArea& landing,
                                                 std::span<const ScreenArea> screens) {
  // A non-positive saved size is no size at all and is refused outright.
  if (saved.width <= 0 || saved.height <= 0) return std::nullopt;
  int32_t widest = 0;
  int32_t tallest = 0;
  for (const ScreenArea& screen : screens) {
    widest = std::max(widest, screen.width);
    tallest = std::max(tallest, screen.height);
  }
  // Widths and heights are compared with the widest and tallest screens separately. A size may
  // therefore pass that no single screen holds: 1900x1900 passes with screens 1920x1080 and
  // 1080x1920. With no screens, both stay 0 and every size is refused.
  if (saved.width > widest || saved.height > tallest) return std::nullopt;
  if (landing.width <= 0 || landing.height <= 0) return saved;  // nothing to cut it down to
  // With a 2560x1440 screen present, a saved 2500x1400 landing on a 1920x1040 area becomes
  // 1920x1040, and 800x600 stays as it is.
  return WindowStateSize{std::min(saved.width, landing.width),
                         std::min(saved.height, landing.height)};
}

}  // namespace kivo
