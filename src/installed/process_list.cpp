#include "installed/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/file_descriptor.h"

namespace kivo {

std::string full_process_name(std::string_view name, const std::vector<std::string>& args) {
  constexpr size_t KERNEL_NAME_BYTES = 15;
  if (name.size() != KERNEL_NAME_BYTES || args.empty()) return std::string(name);
  const std::string_view first = args.front();
  const size_t slash = first.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? first : first.substr(slash + 1);
  return last.starts_with(name) ? std::string(last) : std::string(name);
}

#ifdef __linux__
namespace {

// "<pid>/<file>" for the *at() calls, without allocating.
struct PidPath {
  char text[40];
  PidPath(std::string_view pid, std::string_view file) {
    const size_t n = std::min(pid.size(), sizeof(text) - file.size() - 2);
    std::copy_n(pid.data(), n, text);
    text[n] = '/';
    std::copy_n(file.data(), file.size(), text + n + 1);
    text[n + 1 + file.size()] = '\0';
  }
};

// Reads a whole small file: 0, or the error that kept it from being opened or read. Not base's
// read_file_at: a pass must know why a read failed (a process that ended, or anything else),
// and it reads every new process's command line into one buffer it keeps.
int read_all_at(int dir, const char* path, std::string& out) {
  const FileDescriptor fd(::openat(dir, path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  out.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

// A process's file fails to open or read with one of these once the process has ended. Any other
// failure (out of descriptors or memory, refused) says nothing about the process, which may
// still run.
bool ended(int error) {
  return error == ENOENT || error == ESRCH;
}

struct StatLine {
  std::string_view name;
  char state = 0;
  uint64_t start_ticks = 0;
};

// The name, state and start time of /proc/<pid>/stat. The name sits in parentheses and may itself
// hold spaces and parentheses, so the fields are counted from the last ")".
std::optional<StatLine> parse_stat(std::string_view text) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  StatLine line;
  line.name = text.substr(open + 1, close - open - 1);
  // After the name: state is field 3 and starttime field 22 of the line.
  constexpr int START_TIME_FIELD = 22 - 3;
  size_t pos = close + 1;
  for (int field = 0; field <= START_TIME_FIELD; ++field) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const size_t end = std::min(text.find(' ', pos), text.size());
    if (pos >= end) return std::nullopt;
    if (field == 0) line.state = text[pos];
    if (field == START_TIME_FIELD) {
      const auto [ptr, ec] =
          std::from_chars(text.data() + pos, text.data() + end, line.start_ticks);
      if (ec != std::errc()) return std::nullopt;
    }
    pos = end;
  }
  return line;
}

// Parses the stat file open as `fd`, read from its start; the view points into the buffer.
// `error` is what kept the file from being read, 0 when it was read (parsed or not).
std::optional<StatLine> pread_stat(int fd, char (&buffer)[1024], int& error) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, sizeof(buffer), 0);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  if (n <= 0) return std::nullopt;
  return parse_stat(std::string_view(buffer, static_cast<size_t>(n)));
}

// Reads and parses one process's stat file; the view points into the buffer.
std::optional<StatLine> read_stat(int dir, std::string_view pid, char (&buffer)[1024], int& error) {
  const FileDescriptor fd(::openat(dir, PidPath(pid, "stat").text, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno;
    return std::nullopt;
  }
  return pread_stat(fd.get(), buffer, error);
}

std::vector<std::string> split_command_line(std::string_view raw) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < raw.size()) {
    const size_t end = std::min(raw.find('\0', pos), raw.size());
    args.emplace_back(raw.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

std::optional<std::string> read_link_at(int dir, const char* path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, path, target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= (size_t{1} << 20)) return std::nullopt;
    target.resize(target.size() * 4);
  }
}

std::optional<uint32_t> parse_pid(std::string_view name) {
  uint32_t pid = 0;
  const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || ptr != name.data() + name.size() || name.empty()) return std::nullopt;
  return pid;
}

std::optional<uint64_t> read_boot_time(const std::string& proc_root) {
  std::string text;
  if (read_all_at(AT_FDCWD, (proc_root + "/stat").c_str(), text) != 0) return std::nullopt;
  constexpr std::string_view KEY = "\nbtime ";
  const size_t at = text.find(KEY);
  if (at == std::string::npos) return std::nullopt;
  uint64_t boot = 0;
  const char* begin = text.data() + at + KEY.size();
  const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), boot);
  if (ec != std::errc()) return std::nullopt;
  return boot;
}

// The id the kernel handed out last in the caller's pid namespace, as text; none when it cannot
// be read.
std::optional<std::string> read_last_pid(const std::string& proc_root) {
  std::string text;
  if (read_all_at(AT_FDCWD, (proc_root + "/sys/kernel/ns_last_pid").c_str(), text) != 0 ||
      text.empty()) {
    return std::nullopt;
  }
  return text;
}

// Whether the procfs at proc_root shows this process's own pid namespace: its "self" names us by
// the id we have. One of another namespace names us by another id, or not at all.
bool shows_own_namespace(const std::string& proc_root) {
  char target[16];
  const ssize_t n = ::readlink((proc_root + "/self").c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
  const auto pid = parse_pid(std::string_view(target, static_cast<size_t>(n)));
  return pid && *pid == static_cast<uint32_t>(::getpid());
}

size_t default_fd_budget() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return size_t{1} << 16;
  return static_cast<size_t>(limit.rlim_cur / 8);
}

}  // namespace

LinuxProcessList::LinuxProcessList(std::string proc_root, std::optional<size_t> fd_budget)
    : proc_root_(std::move(proc_root)),
      ticks_per_second_(::sysconf(_SC_CLK_TCK)),
      fd_budget_(fd_budget) {
  if (ticks_per_second_ <= 0) ticks_per_second_ = 100;
}

LinuxProcessList::~LinuxProcessList() {
  for (Tracked& tracked : tracked_) close_fd(tracked.stat_fd);
}

void LinuxProcessList::close_fd(int& fd) {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
  --fds_held_;
}

// Every pass must learn each process's current name and state and notice an id that changed
// hands. Opening a file in /proc costs more than reading it, so each process's stat file stays
// open between passes while the budget allows. Such a file stops answering once its process is
// gone, whoever holds the id next, so as long as it answers, the process is the one first seen.
// A process that has ended but not yet been reaped by its parent (state Z) still answers; it is
// no longer running, so it is left out.
//
// Listing /proc costs about as much again. The kernel hands out ids in turn and says which one it
// handed out last (a new thread moves it too), so a pass looks only at the processes it already
// knows when a listing could find nothing more, that is when all of these hold:
// - the value read the same at this pass and at the two before it. The kernel publishes an id a
//   moment before its process shows in /proc, so the listing at the pass that saw the value move
//   may not find that process; the one at the next pass ran a whole pass after the id was
//   handed out. On a quiet machine the first two passes list, the later ones do not; after a
//   process starts, the pass that sees the value move lists, and so does the next one.
// - the last pass read every process it looked at, or failed only because the process had
//   ended. One it could not read for another reason (out of descriptors, say) may still run.
// - /proc shows our own pid namespace, the one the value counts; another one's processes start
//   without moving it.
const std::vector<ProcessInfo>& LinuxProcessList::refresh() {
  // Start times are counted from boot; the boot time in wall-clock seconds moves whenever the
  // clock is set, so it is read afresh on every pass.
  if (const auto boot = read_boot_time(proc_root_)) boot_time_ = *boot;
  if (!fd_budget_) fd_budget_ = default_fd_budget();
  // Read before anything else, so that a process starting during the pass moves it past this.
  std::optional<std::string> last_pid = read_last_pid(proc_root_);
  const bool still = last_pid && last_pid == last_pid_;
  const bool known_only = still && last_pid_held_ && !relist_ && shows_own_namespace(proc_root_);
  last_pid_ = std::move(last_pid);
  last_pid_held_ = still;
  relist_ = false;

  std::vector<ProcessInfo> fresh;
  std::vector<Tracked> fresh_tracked;
  std::unordered_map<uint32_t, size_t> fresh_index;
  DIR* dir = ::opendir(proc_root_.c_str());
  if (dir != nullptr) {
    const int dir_fd = ::dirfd(dir);
    fresh.reserve(processes_.size() + 64);
    fresh_tracked.reserve(processes_.size() + 64);
    fresh_index.reserve(processes_.size() + 64);
    char buffer[1024];
    std::string scratch;

    const auto visit = [&](std::string_view pid_text) {
      const auto pid = parse_pid(pid_text);
      if (!pid) return;

      const auto old = index_.find(*pid);
      Tracked* previous = old == index_.end() ? nullptr : &tracked_[old->second];
      std::optional<StatLine> stat;
      bool same = false;
      int fd = -1;
      int error = 0;
      if (previous != nullptr && previous->stat_fd >= 0) {
        stat = pread_stat(previous->stat_fd, buffer, error);
        if (stat) {
          same = true;
          std::swap(fd, previous->stat_fd);
        }
      }
      if (!same) {
        stat = read_stat(dir_fd, pid_text, buffer, error);
        if (!stat) {
          if (!ended(error)) relist_ = true;
          return;
        }
        same = previous != nullptr && previous->start_ticks == stat->start_ticks;
      }
      if (same && !previous->settled) same = false;
      if (stat->state == 'Z') {
        close_fd(fd);
        return;
      }
      const std::string_view name = stat->name;
      const uint64_t start_ticks = stat->start_ticks;
      if (fd < 0 && fds_held_ < *fd_budget_) {
        fd = ::openat(dir_fd, PidPath(pid_text, "stat").text, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ++fds_held_;
      }

      ProcessInfo info;
      if (same) {
        info = std::move(processes_[old->second]);
      } else {
        // First sight of this process, or of a new one under a reused id: read what the list
        // never reads again.
        error = read_all_at(dir_fd, PidPath(pid_text, "cmdline").text, scratch);
        if (error != 0) {
          close_fd(fd);
          if (!ended(error)) relist_ = true;
          return;
        }
        info.pid = *pid;
        info.args = split_command_line(scratch);
        info.exe = read_link_at(dir_fd, PidPath(pid_text, "exe").text);
        info.start_time = boot_time_ + start_ticks / static_cast<uint64_t>(ticks_per_second_);
        // The id may have changed hands while the files above were read (and the name file was
        // opened): then the start differs now.
        char check_buffer[1024];
        const auto again = read_stat(dir_fd, pid_text, check_buffer, error);
        if (!again || again->start_ticks != start_ticks) {
          close_fd(fd);
          relist_ = true;
          return;
        }
      }
      info.name = full_process_name(name, info.args);
      const bool settled = !(info.args.empty() && info.exe.has_value());
      fresh_index.emplace(*pid, fresh.size());
      fresh_tracked.push_back(Tracked{start_ticks, fd, settled});
      fresh.push_back(std::move(info));
    };

    if (known_only) {
      for (const ProcessInfo& known : processes_) {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, known.pid).ptr;
        visit(std::string_view(text, static_cast<size_t>(end - text)));
      }
    } else {
      for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
          if (errno != 0) relist_ = true;
          break;
        }
        visit(entry->d_name);
      }
    }
    ::closedir(dir);
  } else {
    relist_ = true;
  }

  for (Tracked& gone : tracked_) close_fd(gone.stat_fd);  // ended processes and unused files
  processes_ = std::move(fresh);
  tracked_ = std::move(fresh_tracked);
  index_ = std::move(fresh_index);
  return processes_;
}

std::unique_ptr<ProcessSource> new_process_monitor() {
  return std::make_unique<LinuxProcessList>();
}
#endif

}  // namespace kivo
