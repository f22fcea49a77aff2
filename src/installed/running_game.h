#pragma once

// Which game the user is playing, decided from the running processes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installed/process_info.h"

namespace kivo {

struct DetectedGame {
  std::string name;
  uint64_t started_at_ms = 0;  // the earliest start among the game's processes
  std::vector<uint32_t> pids;  // in the order the process list gave them

  friend bool operator==(const DetectedGame&, const DetectedGame&) = default;
};

// The game name a single process shows, if any: its executable name in KNOWN_GAME_EXECUTABLES,
// Minecraft on Java, or the folder it is installed in under Steam, Epic Games, GOG or Riot Games.
std::optional<std::string> game_name_of(const ProcessInfo& process);

// Groups the game processes by name and picks the game started most recently (its earliest
// process being the latest of all games'); among games started in the same second, the one
// whose name sorts first byte by byte. None when no process is a game.
std::optional<DetectedGame> detect_running_game(const std::vector<ProcessInfo>& processes);

}  // namespace kivo
