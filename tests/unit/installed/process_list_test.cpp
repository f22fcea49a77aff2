#include "installed/process_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "installed/running_game.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace kivo {
namespace {

using testing::ScratchDir;
using namespace std::literals;

TEST(FullProcessName, RestoresTheNameTheKernelCut) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"fortniteclient-",
       {"C:\\Games\\FortniteClient-Win64-Shipping.exe", "-x"},
       "fortniteclient-"},
      {"fortniteclient-",
       {"Z:\\Games\\fortniteclient-win64-shipping.exe"},
       "fortniteclient-win64-shipping.exe"},
      {"fortniteclient-",
       {"/opt/fortniteclient-win64-shipping.exe"},
       "fortniteclient-win64-shipping.exe"},
      {"fortniteclient-",
       {"fortniteclient-win64-shipping.exe"},
       "fortniteclient-win64-shipping.exe"},
      {"fortniteclient-", {"/opt/other.exe"}, "fortniteclient-"},
      {"fortniteclient-", {}, "fortniteclient-"},
      {"fortniteclient", {"/opt/fortniteclient-win64-shipping.exe"}, "fortniteclient"},  // 14 bytes
      {"cs2.exe", {"/x/cs2.exe.real"}, "cs2.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(full_process_name(c.name, c.args), c.expected) << c.name << " " << c.args.size();
  }
}

// A procfs look-alike: /stat with the boot time and one folder per process.
class FakeProc {
 public:
  FakeProc() { set_boot_time(1700000000); }

  void set_boot_time(uint64_t seconds) {
    dir_.write("stat",
               "cpu  1 2 3\ncpu0 1 2 3\nbtime " + std::to_string(seconds) + "\nprocesses 9\n");
  }

  static uint64_t ticks_per_second() { return static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)); }

  void add(uint32_t pid, std::string_view name, uint64_t start_ticks, std::string_view cmdline,
           std::optional<std::string> exe, char state = 'S') {
    const std::string id = std::to_string(pid);
    dir_.write(id + "/stat", id + " (" + std::string(name) + ") " + state +
                                 " 1 42 42 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " +
                                 std::to_string(start_ticks) + " 1000 200 18446744073709551615\n");
    dir_.write(id + "/comm", std::string(name) + "\n");
    dir_.write(id + "/cmdline", cmdline);
    std::filesystem::remove(dir_ / (id + "/exe"));
    if (exe) dir_.symlink(*exe, id + "/exe");
  }
  // As a process ends: a file of it still held open stops answering, and its folder goes.
  void end(uint32_t pid) {
    std::error_code ignored;
    std::filesystem::resize_file(dir_ / (std::to_string(pid) + "/stat"), 0, ignored);
    std::filesystem::remove_all(dir_ / std::to_string(pid));
  }
  void write(std::string_view relative, std::string_view content) { dir_.write(relative, content); }
  void set_last_pid(uint32_t pid) { write("sys/kernel/ns_last_pid", std::to_string(pid) + "\n"); }
  // What "self" names: the caller's own id in procfs of its own pid namespace. Without error
  // exceptions, as a forked child calls it.
  void set_self(std::string_view target) {
    std::error_code ignored;
    std::filesystem::remove(dir_ / "self", ignored);
    std::filesystem::create_symlink(std::string(target), dir_ / "self", ignored);
  }
  std::string root() const { return dir_.path().string(); }

 private:
  ScratchDir dir_;
};

const ProcessInfo* find(const std::vector<ProcessInfo>& list, uint32_t pid) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(LinuxProcessList, ReadsIdNameArgumentsPathAndStartTime) {
  FakeProc proc;
  const uint64_t tps = FakeProc::ticks_per_second();
  proc.add(42, "Web Content (x)", 250 * tps + tps / 2, "/usr/lib/app\0-a\0\0b\0"sv, "/usr/lib/app");
  proc.add(7, "kthreadd", 0, "", std::nullopt);
  proc.add(99, "fortniteclient-", 10 * tps, "Z:\\fortniteclient-win64-shipping.exe\0"sv,
           "/usr/bin/wine64-preloader");
  proc.write("self/stat", "garbage");
  proc.write("100/stat", "100 no parentheses at all");
  proc.write("101/stat", "101 (short) S 1 2");

  LinuxProcessList list(proc.root());
  const auto& processes = list.refresh();
  ASSERT_EQ(processes.size(), 3u);

  const ProcessInfo* web = find(processes, 42);
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->name, "Web Content (x)");
  EXPECT_EQ(web->args, (std::vector<std::string>{"/usr/lib/app", "-a", "", "b"}));
  EXPECT_EQ(web->exe, "/usr/lib/app");
  EXPECT_EQ(web->start_time, 1700000000u + 250u);

  const ProcessInfo* kernel = find(processes, 7);
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(kernel->exe, std::nullopt);
  EXPECT_TRUE(kernel->args.empty());
  EXPECT_EQ(kernel->start_time, 1700000000u);

  ASSERT_NE(find(processes, 99), nullptr);
  EXPECT_EQ(find(processes, 99)->name, "fortniteclient-win64-shipping.exe");
}

// With and without the stat files kept open between passes.
class LinuxProcessListBudget : public ::testing::TestWithParam<size_t> {};

TEST_P(LinuxProcessListBudget, ReadsArgumentsOncePerProcessAndAfreshForAReusedId) {
  FakeProc proc;
  const uint64_t tps = FakeProc::ticks_per_second();
  proc.add(5, "first", tps, "first\0"sv, "/bin/first");
  proc.add(6, "ending", tps, "ending\0"sv, std::nullopt);
  LinuxProcessList list(proc.root(), GetParam());
  ASSERT_EQ(list.refresh().size(), 2u);

  // Same start: what was read stays, even though the files now say otherwise; the name is
  // read on every pass.
  proc.write("5/cmdline", "rewritten\0"sv);
  proc.add(5, "renamed", tps, "rewritten\0"sv, "/bin/rewritten");
  proc.end(6);
  const auto& second = list.refresh();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].name, "renamed");
  EXPECT_EQ(second[0].args, std::vector<std::string>{"first"});
  EXPECT_EQ(second[0].exe, "/bin/first");

  // The id changes hands: a new start time means a new process.
  proc.end(5);
  proc.add(5, "second", 3 * tps, "second\0"sv, "/bin/second");
  const auto& third = list.refresh();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].name, "second");
  EXPECT_EQ(third[0].args, std::vector<std::string>{"second"});
  EXPECT_EQ(third[0].exe, "/bin/second");
  EXPECT_EQ(third[0].start_time, 1700000003u);
}

// A process that has ended but whose parent has not collected it yet is no longer running,
// whether it is first seen so or ends between passes.
TEST_P(LinuxProcessListBudget, LeavesOutProcessesEndedButNotReaped) {
  FakeProc proc;
  const uint64_t tps = FakeProc::ticks_per_second();
  proc.add(5, "eldenring.exe", tps, "eldenring.exe\0"sv, "/bin/eldenring.exe");
  proc.add(6, "defunct", tps, "", std::nullopt, 'Z');
  LinuxProcessList list(proc.root(), GetParam());
  const auto& first = list.refresh();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].pid, 5u);

  proc.add(5, "eldenring.exe", tps, "", std::nullopt, 'Z');
  EXPECT_TRUE(list.refresh().empty());
}

INSTANTIATE_TEST_SUITE_P(FdBudgets, LinuxProcessListBudget, ::testing::Values(0u, 1u, 100u));

// The boot time in wall-clock seconds moves when the clock is set; a process first seen after
// that counts its start from the new one.
TEST(LinuxProcessList, ReadsTheBootTimeOnEveryPass) {
  FakeProc proc;
  const uint64_t tps = FakeProc::ticks_per_second();
  proc.add(5, "before", 10 * tps, "before\0"sv, std::nullopt);
  LinuxProcessList list(proc.root());
  ASSERT_EQ(list.refresh().size(), 1u);

  proc.set_boot_time(1700003600);
  proc.add(6, "after", 20 * tps, "after\0"sv, std::nullopt);
  const auto& processes = list.refresh();
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(find(processes, 5)->start_time, 1700000010u);  // read once, when first seen
  EXPECT_EQ(find(processes, 6)->start_time, 1700003620u);
}

TEST(LinuxProcessList, VanishedProcessesAndAMissingProcAreNoError) {
  FakeProc proc;
  proc.add(8, "half", 0, "", std::nullopt);
  std::filesystem::remove(proc.root() + "/8/cmdline");  // ended between its stat and its cmdline
  LinuxProcessList list(proc.root());
  EXPECT_TRUE(list.refresh().empty());

  LinuxProcessList nowhere(proc.root() + "/missing");
  EXPECT_TRUE(nowhere.refresh().empty());
}

std::vector<uint32_t> pids(const std::vector<ProcessInfo>& list) {
  std::vector<uint32_t> ids;
  for (const ProcessInfo& p : list) ids.push_back(p.pid);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// While the last id the kernel handed out stays where it was, a pass looks only at the processes
// it knows. A process under an id never handed out ("unseen", which no running system shows)
// tells a pass that lists /proc from one that does not.
TEST(LinuxProcessList, ListsProcAgainOnlyWhenAProcessMayHaveStarted) {
  FakeProc proc;
  const uint64_t tps = FakeProc::ticks_per_second();
  proc.set_self(std::to_string(::getpid()));
  proc.set_last_pid(4);
  proc.add(4, "shell", tps, "shell\0"sv, std::nullopt);
  LinuxProcessList list(proc.root());
  ASSERT_EQ(pids(list.refresh()), std::vector<uint32_t>{4});
  ASSERT_EQ(pids(list.refresh()), std::vector<uint32_t>{4});

  // Quiet: known processes are still read (a new name shows), /proc is not listed.
  proc.add(9, "unseen", tps, "unseen\0"sv, std::nullopt);
  proc.add(4, "renamed", tps, "shell\0"sv, std::nullopt);
  const auto& quiet = list.refresh();
  ASSERT_EQ(pids(quiet), std::vector<uint32_t>{4});
  EXPECT_EQ(quiet[0].name, "renamed");
  EXPECT_EQ(pids(list.refresh()), std::vector<uint32_t>{4});
  proc.end(9);

  // The kernel publishes an id a moment before its process shows in /proc; a pass in that
  // moment sees the new value without the process, and the next one must still find it.
  proc.set_last_pid(5);
  EXPECT_EQ(pids(list.refresh()), std::vector<uint32_t>{4});
  proc.add(5, "cs2.exe", tps, "cs2.exe\0"sv, std::nullopt);
  EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{4, 5}));
  proc.add(9, "unseen", tps, "unseen\0"sv, std::nullopt);
  EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{4, 5}));
  proc.end(9);

  // A process whose command line could not be read for another reason than its end (here a
  // folder in its place: reading it fails) is looked for again on the next pass.
  proc.set_last_pid(7);
  proc.add(7, "half", tps, "half\0"sv, std::nullopt);
  std::filesystem::rename(proc.root() + "/7/cmdline", proc.root() + "/7/cmdline.away");
  std::filesystem::create_directory(proc.root() + "/7/cmdline");
  EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{4, 5}));
  std::filesystem::remove(proc.root() + "/7/cmdline");
  std::filesystem::rename(proc.root() + "/7/cmdline.away", proc.root() + "/7/cmdline");
  EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{4, 5, 7}));
  EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{4, 5, 7}));
}

// A pass that could not open a process's files because the descriptors ran out may have left out
// a running game; the next pass lists /proc again although no id was handed out meanwhile.
TEST(LinuxProcessList, ListsProcAgainAfterAPassThatRanOutOfDescriptors) {
  FakeProc proc;
  const uint64_t tps = FakeProc::ticks_per_second();
  proc.set_last_pid(5);
  proc.add(5, "cs2.exe", tps, "cs2.exe\0"sv, std::nullopt);
  // The open-file limit and the process's own id belong to a child of its own, which reports by
  // its exit status; it never returns into the test runner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    proc.set_self(std::to_string(::getpid()));
    LinuxProcessList list(proc.root(), 0);  // no stat file kept open: every pass opens them
    for (int pass = 0; pass < 3; ++pass) {
      if (list.refresh().size() != 1) ::_exit(10 + pass);
    }
    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // One descriptor left, as in a process that has nearly used up its limit: /proc can be
    // opened, no process's stat file after it.
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
    ::setrlimit(RLIMIT_NOFILE, &low);
    const bool missed = list.refresh().empty();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    if (!missed) ::_exit(20);
    ::_exit(list.refresh().size() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the game stayed missing after the pass without descriptors; 20: that pass opened "
         "the stat file after all; 10 + n: pass n before it did not find the game";
}

// ns_last_pid counts the ids of the caller's pid namespace. A /proc of another namespace, whose
// "self" names this process by another id or not at all, starts processes without moving it,
// so it is listed on every pass.
TEST(LinuxProcessList, AlwaysListsTheProcOfAnotherPidNamespace) {
  const std::vector<std::optional<std::string>> selves = {std::nullopt,
                                                          std::to_string(::getpid() + 1)};
  for (const auto& self : selves) {
    FakeProc proc;
    const uint64_t tps = FakeProc::ticks_per_second();
    if (self) proc.set_self(*self);
    proc.set_last_pid(5);
    proc.add(5, "shell", tps, "shell\0"sv, std::nullopt);
    LinuxProcessList list(proc.root());
    for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(list.refresh().size(), 1u);
    proc.add(6, "cs2.exe", tps, "cs2.exe\0"sv, std::nullopt);
    EXPECT_EQ(pids(list.refresh()), (std::vector<uint32_t>{5, 6})) << self.value_or("no self");
  }
}

// Runs a copy of a small program under the given path, so the kernel names the process after it.
class ChildProcess {
 public:
  ChildProcess(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file("/bin/sleep", path);
    std::string arg0 = path;
    std::string arg1 = "60";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // posix_spawn returns once the child has let go of our memory, which is a moment before the
    // new program's command line is in place; wait for it so the test starts from a settled
    // process (the list's handling of the unsettled moment has a test of its own).
    const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
    for (int attempt = 0; pid_ > 0 && attempt < 1000000; ++attempt) {
      std::ifstream file(cmdline);
      if (file.get() != std::char_traits<char>::eof()) break;
      ::sched_yield();
    }
  }
  ~ChildProcess() { stop(); }
  // Ends the process but leaves it to be collected: it stays a zombie until stop().
  void end_unreaped() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
};

size_t open_fd_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(LinuxProcessList, ReadsAProcessCaughtStartingAProgramAgainOnTheNextPass) {
  FakeProc proc;
  // Just after the switch to a new program: the executable is linked, the command line not yet.
  proc.add(50, "launcher", 300, "", "/usr/bin/launcher");
  LinuxProcessList list(proc.root());
  ASSERT_NE(find(list.refresh(), 50), nullptr);

  proc.add(50, "somegame", 300, "/games/Some Game/somegame\0-x\0"sv, "/games/Some Game/somegame");
  const ProcessInfo* game = find(list.refresh(), 50);
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->args, (std::vector<std::string>{"/games/Some Game/somegame", "-x"}));
  EXPECT_EQ(game->exe, "/games/Some Game/somegame");
  EXPECT_EQ(game->name, "somegame");

  // Once settled, the command line is not read again.
  proc.write("50/cmdline", "changed"sv);
  EXPECT_EQ(find(list.refresh(), 50)->args.front(), "/games/Some Game/somegame");
}

TEST(LinuxProcessList, SeesGameProcessesOnThisMachineComeAndGo) {
  const size_t fds_before = open_fd_count();
  ScratchDir dir;
  const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  ChildProcess known(dir / "cs2.exe");
  ChildProcess folder(dir / "steamapps/common/Some Game/somegame");
  ChildProcess long_name(dir / "fortniteclient-win64-shipping.exe");
  ASSERT_GT(known.pid(), 0u);
  ASSERT_GT(folder.pid(), 0u);
  ASSERT_GT(long_name.pid(), 0u);
  const uint64_t after = static_cast<uint64_t>(std::time(nullptr));

  std::unique_ptr<ProcessSource> monitor = new_process_monitor();
  std::vector<ProcessInfo> ours;
  for (const ProcessInfo& p : monitor->refresh()) {
    if (p.pid == known.pid() || p.pid == folder.pid() || p.pid == long_name.pid())
      ours.push_back(p);
  }
  ASSERT_EQ(ours.size(), 3u);
  for (const ProcessInfo& p : ours) {
    // Boot time and tick counts are whole seconds apart from the wall clock.
    EXPECT_GE(p.start_time + 2, before);
    EXPECT_LE(p.start_time, after + 2);
    ASSERT_EQ(p.args.size(), 2u);
    EXPECT_EQ(p.args[1], "60");
    const auto name = game_name_of(p);
    if (p.pid == known.pid()) EXPECT_EQ(name, "Counter-Strike 2");
    if (p.pid == folder.pid()) {
      EXPECT_EQ(name, "Some Game");
      EXPECT_EQ(p.exe,
                std::filesystem::canonical(dir / "steamapps/common/Some Game/somegame").string());
    }
    if (p.pid == long_name.pid()) {
      EXPECT_EQ(p.name, "fortniteclient-win64-shipping.exe");
      EXPECT_EQ(name, "Fortnite");
    }
  }
  const auto game = detect_running_game(ours);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->pids.size(), 1u);

  // Ended but not yet collected: the game is no longer running, although its files still answer.
  known.end_unreaped();
  for (const ProcessInfo& p : monitor->refresh()) EXPECT_NE(p.pid, known.pid()) << p.name;

  const std::vector<uint32_t> ended = {known.pid(), folder.pid(), long_name.pid()};
  known.stop();
  folder.stop();
  long_name.stop();
  for (const ProcessInfo& p : monitor->refresh()) {
    EXPECT_EQ(std::count(ended.begin(), ended.end(), p.pid), 0) << p.pid << " " << p.name;
  }
  // The stat files it kept open are closed with the list.
  monitor.reset();
  EXPECT_EQ(open_fd_count(), fds_before);
}

}  // namespace
}  // namespace kivo
