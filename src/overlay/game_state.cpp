#include "overlay/game_state.h"

namespace kivo {

std::atomic<bool> GAME_RUNNING{false};
Guarded<std::vector<uint32_t>> CURRENT_GAME_PIDS;
Guarded<std::string> CURRENT_GAME_NAME;
std::atomic<bool> OVERLAY_FLAG_A{false};
std::atomic<bool> OVERLAY_FLAG_B{false};
Guarded<std::optional<GameWindowRect>> GAME_WINDOW_RECT;
Guarded<std::optional<std::string>> LAST_OVERLAY_GAME;

}  // namespace kivo
