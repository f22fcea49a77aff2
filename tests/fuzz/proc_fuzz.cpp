// The /proc reader, on a scratch tree standing in for procfs: one process whose stat, comm and
// cmdline bytes and exe link come from the input, beside a well-formed one. The well-formed
// process is always listed as it is; the other is listed exactly when its stat line has a name in
// parentheses, a state other than Z (ended) and a start time in field 22, and then with the
// arguments of its command line (see below), its executable's path, its start in seconds since the
// epoch and its name (the full one when the kernel's 15 bytes cut it). The next refresh, which
// reads the stat file it kept open, gives the same list.
//
// Input: stat, comm, cmdline and the exe link's target, separated by the part separator.

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "fuzz_support.h"
#include "installed/process_list.h"

namespace {

using kivo::fuzz::printable;

constexpr uint64_t BOOT_TIME = 1'700'000'000;

struct StatLine {
  std::string name;
  char state = 0;
  uint64_t start_ticks = 0;
};

// The stat line as the kernel writes it: the name in parentheses (it may hold anything, so the
// last ")" ends it), then blank-separated fields; the start time is the 22nd field of the line.
// The reader takes at most one read of 1024 bytes.
std::optional<StatLine> reference_stat(std::string_view text) {
  text = text.substr(0, 1024);
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(close + 1);
  while (fields.size() < 20) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const size_t end = std::min(rest.find(' '), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (fields.size() < 20) return std::nullopt;
  StatLine line{std::string(text.substr(open + 1, close - open - 1)), fields[0][0], 0};
  const std::string_view start = fields[19];
  const auto [ptr, error] =
      std::from_chars(start.data(), start.data() + start.size(), line.start_ticks);
  if (error != std::errc()) return std::nullopt;
  return line;
}

// The kernel writes each argument followed by a NUL byte; a program that rewrote its command
// line may have left off the last one. So the arguments hold no NUL, and each of them followed
// by a NUL gives back the command line, or the command line and one more NUL when it does not
// end with one. Exactly one list of arguments meets this for any command line: none for an
// empty one.
bool are_arguments_of(const std::vector<std::string>& args, std::string_view cmdline) {
  std::string written;
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return false;
    written += arg;
    written.push_back('\0');
  }
  if (written == cmdline) return true;
  return !cmdline.empty() && !cmdline.ends_with('\0') && written.size() == cmdline.size() + 1 &&
         written.starts_with(cmdline);
}

const kivo::ProcessInfo* find(const std::vector<kivo::ProcessInfo>& list, uint32_t pid) {
  for (const auto& process : list) {
    if (process.pid == pid) return &process;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 4);
  static const kivo::fuzz::ScratchDir ROOT("proc");
  ROOT.clear();
  const std::filesystem::path& root = ROOT.path();
  kivo::fuzz::write_file(root / "stat", "cpu  1 2 3 4\nbtime " + std::to_string(BOOT_TIME) + "\n");

  const std::filesystem::path good = root / "77";
  ::mkdir(good.c_str(), 0755);
  kivo::fuzz::write_file(good / "stat",
                         "77 (kivo) S 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 "
                         "500 1000 10 1 1 1 1 1 1 1 1 1 1 1 1\n");
  kivo::fuzz::write_file(good / "comm", "kivo\n");
  kivo::fuzz::write_file(good / "cmdline", std::string("/opt/kivo/kivo\0--flag\0", 22));
  ::symlink("/opt/kivo/kivo", (good / "exe").c_str());

  const std::filesystem::path odd = root / "4242";
  ::mkdir(odd.c_str(), 0755);
  kivo::fuzz::write_file(odd / "stat", parts[0]);
  kivo::fuzz::write_file(odd / "comm", parts[1]);
  kivo::fuzz::write_file(odd / "cmdline", parts[2]);
  const std::string exe(parts[3].substr(0, parts[3].find('\0')));
  const bool has_exe = !exe.empty() && ::symlink(exe.c_str(), (odd / "exe").c_str()) == 0;

  const int64_t ticks = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
  kivo::LinuxProcessList list(root.string(), 8);
  const std::string what = printable(kivo::fuzz::as_text(data, size));
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<kivo::ProcessInfo> processes = list.refresh();
    const kivo::ProcessInfo* kivo_process = find(processes, 77);
    FUZZ_CHECK(kivo_process != nullptr && kivo_process->name == "kivo" &&
                   kivo_process->args == std::vector<std::string>({"/opt/kivo/kivo", "--flag"}) &&
                   kivo_process->exe == "/opt/kivo/kivo" &&
                   kivo_process->start_time == BOOT_TIME + 500 / static_cast<uint64_t>(ticks),
               "the well-formed process changed beside " + what);

    const auto stat = reference_stat(parts[0]);
    const kivo::ProcessInfo* process = find(processes, 4242);
    FUZZ_CHECK((process != nullptr) == (stat && stat->state != 'Z'), what);
    if (!process) continue;
    FUZZ_CHECK(are_arguments_of(process->args, parts[2]),
               std::to_string(process->args.size()) + " arguments of " + what);
    FUZZ_CHECK(process->exe == (has_exe ? std::optional<std::string>(exe) : std::nullopt), what);
    FUZZ_CHECK(process->start_time == BOOT_TIME + stat->start_ticks / static_cast<uint64_t>(ticks),
               what);
    FUZZ_CHECK(process->name == kivo::full_process_name(stat->name, process->args),
               "pass " + std::to_string(pass) + " named " + printable(process->name) + ": " + what);
  }
  return 0;
}
