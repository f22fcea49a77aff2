// Running-game detection over a process list: a game name is valid UTF-8 and not empty; the
// game reported holds exactly the processes that show its name, in list order, started at the
// earliest of them; no other game started later, and one started at the same time has a name
// sorting after it. The full name of a process is its kernel name or the last component of its
// first argument that begins with that name.
//
// Input: up to eight processes, separated by the part separator; each is "name", "exe" (empty
// for none), start seconds and the arguments, separated by tabs.

#include <charconv>
#include <map>

#include "fuzz_support.h"
#include "installed/process_list.h"
#include "installed/running_game.h"

namespace {

using kivo::fuzz::printable;

std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t tab = text.find('\t');
    fields.push_back(text.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    text.remove_prefix(tab + 1);
  }
}

uint64_t to_ms(uint64_t seconds) {
  return seconds > UINT64_MAX / 1000 ? UINT64_MAX : seconds * 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kivo::fuzz::as_text(data, size);
  std::vector<kivo::ProcessInfo> processes;
  for (const std::string_view part : kivo::fuzz::split_parts(input, 8)) {
    if (part.empty()) continue;
    const auto fields = split_fields(part);
    kivo::ProcessInfo process;
    process.pid = static_cast<uint32_t>(processes.size() + 1);
    process.name = std::string(fields[0]);
    if (fields.size() > 1 && !fields[1].empty()) process.exe = std::string(fields[1]);
    if (fields.size() > 2) {
      std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), process.start_time);
    }
    for (size_t i = 3; i < fields.size(); ++i) process.args.emplace_back(fields[i]);

    const std::string full = kivo::full_process_name(process.name, process.args);
    if (full != process.name) {
      FUZZ_CHECK(process.name.size() == 15 && full.starts_with(process.name),
                 printable(process.name) + " became " + printable(full));
      FUZZ_CHECK(process.args.front().ends_with(full), printable(full));
    }
    processes.push_back(std::move(process));
  }

  std::map<std::string, uint64_t> starts;  // game name -> earliest start
  std::vector<std::optional<std::string>> names;
  for (const auto& process : processes) {
    names.push_back(kivo::game_name_of(process));
    if (!names.back()) continue;
    const std::string& name = *names.back();
    FUZZ_CHECK(!name.empty() && kivo::fuzz::is_valid_utf8(name), printable(name));
    auto [it, added] = starts.try_emplace(name, to_ms(process.start_time));
    it->second = std::min(it->second, to_ms(process.start_time));
  }

  const auto game = kivo::detect_running_game(processes);
  FUZZ_CHECK(game.has_value() == !starts.empty(), printable(input));
  if (!game) return 0;
  std::vector<uint32_t> pids;
  for (size_t i = 0; i < processes.size(); ++i) {
    if (names[i] == game->name) pids.push_back(processes[i].pid);
  }
  FUZZ_CHECK(game->pids == pids, printable(input));
  FUZZ_CHECK(game->started_at_ms == starts.at(game->name), printable(input));
  for (const auto& [name, start] : starts) {
    FUZZ_CHECK(start < game->started_at_ms || (start == game->started_at_ms && name >= game->name),
               printable(name) + " started later than " + printable(game->name));
  }
  return 0;
}
