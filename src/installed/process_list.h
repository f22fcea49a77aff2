#pragma once

// The list of running processes that the game watch refreshes on every pass. A platform supplies
// one implementation behind ProcessSource; the Linux one reads /proc.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "installed/process_info.h"

namespace kivo {

class ProcessSource {
 public:
  virtual ~ProcessSource() = default;
  // Brings the list up to date: every running process, ended ones dropped (those ended but not
  // yet reaped by their parent too). The command line and
  // executable path are read once per process. Never fails; a process that cannot be read is
  // left out. The returned list stays valid until the next call.
  virtual const std::vector<ProcessInfo>& refresh() = 0;
};

// This platform's process list, empty until its first refresh.
std::unique_ptr<ProcessSource> new_process_monitor();

// The kernel keeps at most 15 bytes of a process's name. When the name is that long and the last
// component of the first argument (split at "/" and "\") begins with it, that component is the
// full name; so a Windows game run through a compatibility layer keeps its executable's name.
std::string full_process_name(std::string_view name, const std::vector<std::string>& args);

#ifdef __linux__
class LinuxProcessList final : public ProcessSource {
 public:
  // proc_root is where procfs is mounted; tests point it at a fixture tree. fd_budget caps the
  // files kept open between passes; by default an eighth of the open-file limit, so the rest
  // of the application keeps nearly all of it.
  explicit LinuxProcessList(std::string proc_root = "/proc",
                            std::optional<size_t> fd_budget = std::nullopt);
  ~LinuxProcessList() override;
  LinuxProcessList(const LinuxProcessList&) = delete;
  LinuxProcessList& operator=(const LinuxProcessList&) = delete;

  const std::vector<ProcessInfo>& refresh() override;

 private:
  // Kept beside each entry of processes_.
  struct Tracked {
    uint64_t start_ticks = 0;  // a reused id shows a different start
    int stat_fd = -1;          // the process's stat file, open while the budget allows
    // False for a process seen in the middle of starting a program: for a moment after the
    // switch its command line reads empty while its executable is already linked. What was read
    // then is read again on the next pass instead of being kept for the process's life.
    bool settled = true;
  };

  void close_fd(int& fd);

  std::vector<ProcessInfo> processes_;
  std::vector<Tracked> tracked_;
  std::unordered_map<uint32_t, size_t> index_;  // id -> position in processes_
  std::string proc_root_;
  int64_t ticks_per_second_ = 0;
  uint64_t boot_time_ = 0;  // the last boot time read
  std::optional<size_t> fd_budget_;
  size_t fds_held_ = 0;
  std::optional<std::string> last_pid_;  // the last id handed out, as read by the last pass
  bool last_pid_held_ = false;           // the pass before the last one read the same
  // The last pass left out a process that may still run: the next one lists /proc.
  bool relist_ = false;
};
#endif

}  // namespace kivo
