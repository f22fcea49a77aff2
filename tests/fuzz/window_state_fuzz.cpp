// The window-state store's file as found on disk: the states read keep only the members whose
// flag is on, sizes and positions in range; written back and read again they are the same
// states, and a save followed by a load through the file gives them back too. A window is never
// hidden by a restore, and a restored size is never larger than the saved one or the screen it
// lands on.
//
// Input: a first byte whose bits are the six state flags, then the file's bytes.

#include <algorithm>

#include "app/modules/window_state_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  if (size == 0) return 0;
  const kivo::plugin::WindowStateFlags flags{.size = (data[0] & 1) != 0,
                                             .position = (data[0] & 2) != 0,
                                             .maximized = (data[0] & 4) != 0,
                                             .visible = (data[0] & 8) != 0,
                                             .decorations = (data[0] & 16) != 0,
                                             .fullscreen = (data[0] & 32) != 0};
  const std::string_view text = kivo::fuzz::as_text(data + 1, size - 1);
  const kivo::WindowStates states = kivo::parse_window_states(text, flags);
  for (const auto& [label, state] : states) {
    FUZZ_CHECK(kivo::filter_window_state(state, flags) == state, printable(text));
    if (state.size) {
      FUZZ_CHECK(state.size->width > 0 && state.size->height > 0, printable(text));
    }
    const kivo::WindowRestore restore = kivo::plan_window_restore(state, flags);
    FUZZ_CHECK(restore.size == state.size && restore.position == state.position, printable(text));
    if (!flags.visible) FUZZ_CHECK(!restore.show_and_focus, printable(text));
    if (state.size) {
      static constexpr kivo::ScreenArea SCREENS[] = {{0, 0, 1920, 1040}, {1920, -200, 1280, 1024}};
      for (const kivo::ScreenArea& landing : SCREENS) {
        const auto fitted = kivo::fit_restored_size(*state.size, landing, SCREENS);
        if (!fitted) continue;
        FUZZ_CHECK(fitted->width > 0 && fitted->height > 0, printable(text));
        FUZZ_CHECK(fitted->width <= std::min(state.size->width, landing.width) &&
                       fitted->height <= std::min(state.size->height, landing.height),
                   printable(text));
      }
    }
  }
  const std::string written = kivo::serialize_window_states(states);
  FUZZ_CHECK(kivo::parse_window_states(written, flags) == states,
             printable(text) + " written as " + printable(written));

  static const kivo::fuzz::ScratchDir DIR("window-state");
  const std::filesystem::path file = DIR.path() / ".window-state.json";
  FUZZ_CHECK(kivo::save_window_states(file, states).has_value(), "cannot save");
  FUZZ_CHECK(kivo::load_window_states(file, flags) == states, printable(text));
  return 0;
}
