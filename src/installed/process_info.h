#pragma once

// What the game detection knows of one running process.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

struct ProcessInfo {
  uint32_t pid = 0;
  std::string name;                // bytes, as the process list reports them
  std::optional<std::string> exe;  // the executable's path; absent when it cannot be read
  std::vector<std::string> args;   // the command line, bytes
  uint64_t start_time = 0;         // whole seconds since the Unix epoch
};

}  // namespace kivo
