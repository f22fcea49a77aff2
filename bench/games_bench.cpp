// The game watch's two costs: a steady-state pass over the process list (refresh and detection)
// with 1,000 processes running, set beside the CPU time `ps` needs to list the same processes;
// and a disk scan of three Steam libraries of 1,000 manifests each plus 300 Epic Games manifests,
// set beside the time it takes merely to read those files.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installed/installed_games.h"
#include "installed/process_list.h"
#include "installed/running_game.h"

// Declared so that spawn can pass the benchmark's own environment to each child, since posix_spawn
// takes the environment as an explicit argument.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in the string's own buffer, so that string becomes the path
// of the new folder. A failure aborts the run, because every fixture is built inside such a
// folder.
fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "kivo-games-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Missing parent folders are created first, so a path deep inside a fresh tree can be written in
// one call. The stream is a temporary, so the file is closed before the function returns; write
// errors go unreported.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// args is taken by value because argv needs mutable char pointers into strings that stay alive
// until posix_spawn returns; args[0] becomes the child's argv[0]. With quiet, only standard output
// is sent to /dev/null. Any spawn failure gives -1, so callers test for pid > 0.
pid_t spawn(const std::string& program, std::vector<std::string> args, bool quiet) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// 1,000 idle child processes for the length of the run: most are plain `sleep`, a few run from
// game folders or under known game names so the detection finds something.
class RunningProcesses {
 public:
  // The number of children attempted. size() reports those actually running, which can be fewer.
  static constexpr int COUNT = 1000;

  // Copies of /bin/sleep are placed at four game-like paths, so the first four children run from
  // them and the rest run /bin/sleep itself.
  RunningProcesses() : dir_(make_temp_dir()) {
    const std::vector<fs::path> programs = {
        dir_ / "cs2.exe", dir_ / "steamapps/common/Some Game/somegame",
        dir_ / "Epic Games/Fortnite/FortniteClient", dir_ / "fortniteclient-win64-shipping.exe"};
    for (const fs::path& program : programs) {
      fs::create_directories(program.parent_path());
      // copy_file throws if the target already exists; each path here is new, because the folder
      // comes fresh from mkdtemp.
      fs::copy_file("/bin/sleep", program);
    }
    for (int i = 0; i < COUNT; ++i) {
      const std::string program =
          i < static_cast<int>(programs.size()) ? programs[i].string() : std::string("/bin/sleep");
      // The third argument makes every command line distinct: child 7 gets "0.7" and child 12 gets
      // "0.12".
      const pid_t pid = spawn(program, {program, "3600", "0." + std::to_string(i)}, false);
      // Children that failed to spawn are dropped without a trace, so size() counts only live
      // ones.
      if (pid > 0) children_.push_back(pid);
    }
  }
  // All children are killed before any is waited on, then each is reaped so none lingers as a
  // zombie. The error_code overload keeps the folder removal from throwing in a destructor.
  ~RunningProcesses() {
    for (const pid_t pid : children_) ::kill(pid, SIGKILL);
    for (const pid_t pid : children_) ::waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  size_t size() const { return children_.size(); }

 private:
  fs::path dir_;
  std::vector<pid_t> children_;
};

// A function-local static: the children are spawned once, on first use, and live until the program
// exits.
RunningProcesses& running_processes() {
  static RunningProcesses processes;
  return processes;
}

// The user+system CPU time of one `ps -eo pid,comm,lstart,args`, median of several runs.
double ps_cpu_seconds() {
  // Measured once, on the first call; later calls return the cached median. If any spawn fails,
  // the result is 0, which callers read as no reference time.
  static const double seconds = [] {
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
      const pid_t pid = spawn("/usr/bin/ps", {"ps", "-eo", "pid,comm,lstart,args"}, true);
      if (pid <= 0) return 0.0;
      int status = 0;
      struct rusage usage {};
      ::wait4(pid, &status, 0, &usage);
      runs.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    // With nine sorted runs, index 9 / 2 = 4 is the median.
    return runs[runs.size() / 2];
  }();
  return seconds;
}

// Reports CPU time used by the whole benchmark process, not wall-clock time, so a pass is measured
// in the same kind of time as the ps child's rusage.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Target: pass_to_ps at most 0.1. The argument is the number of name files the list may keep
// open between passes: -1 for its default (an eighth of the open-file limit), 0 for none, as
// when that limit is nearly used up.
void BM_SteadyStatePass(benchmark::State& state) {
  // Called first so that the children exist before the list is built and ps is timed.
  const size_t children = running_processes().size();
  const double ps_seconds = ps_cpu_seconds();
  // A negative argument maps to nullopt, the list's own default; 0 or more is passed through as
  // the limit.
  kivo::LinuxProcessList list(
      "/proc", state.range(0) < 0 ? std::nullopt : std::optional<size_t>(state.range(0)));
  // Run outside the timed span, so every timed pass sees only processes the list already knows.
  list.refresh();  // the first sight of every process reads its arguments and path
  size_t seen = 0;
  const double start = process_cpu_seconds();
  for (auto _ : state) {
    const auto& processes = list.refresh();
    seen = processes.size();
    benchmark::DoNotOptimize(kivo::detect_running_game(processes));
  }
  // The library's wall-clock time is not used here. For example, 200 iterations using 0.6 s of CPU
  // give 3 ms per pass; against a 40 ms ps, pass_to_ps is 0.075.
  const double per_pass = (process_cpu_seconds() - start) / static_cast<double>(state.iterations());
  state.counters["children"] = static_cast<double>(children);
  state.counters["processes"] = static_cast<double>(seen);
  state.counters["ps_cpu_ms"] = ps_seconds * 1e3;
  // When ps could not be run, the ratio is reported as 0 rather than divided by zero.
  state.counters["pass_to_ps"] = ps_seconds > 0 ? per_pass / ps_seconds : 0;
}
BENCHMARK(BM_SteadyStatePass)
    ->ArgName("kept_files")
    ->Arg(-1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// The same `ps` as a benchmark of its own, timed by the child's CPU time.
void BM_PsCommand(benchmark::State& state) {
  // Ensures ps lists the same thousand children that BM_SteadyStatePass measures against.
  running_processes();
  for (auto _ : state) {
    const pid_t pid = spawn("/usr/bin/ps", {"ps", "-eo", "pid,comm,lstart,args"}, true);
    struct rusage usage {};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    // Each iteration's time is the child's user plus system CPU, not the wall time spent spawning
    // and waiting.
    state.SetIterationTime(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
                               1e6);
  }
}
BENCHMARK(BM_PsCommand)->UseManualTime()->Unit(benchmark::kMillisecond);

// Produces text in Steam's appmanifest key-value layout. app_id appears in appid, name and
// installdir, and app_id + 1 keys the depot, so every manifest differs; the other fields are fixed
// padding for a realistic size.
std::string steam_manifest(int app_id) {
  const std::string id = std::to_string(app_id);
  return "\"AppState\"\n{\n"
         "\t\"appid\"\t\t\"" +
         id +
         "\"\n"
         "\t\"universe\"\t\t\"1\"\n"
         "\t\"LauncherPath\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\\\\steam.exe\"\n"
         "\t\"name\"\t\t\"Game Number " +
         id +
         "\"\n"
         "\t\"StateFlags\"\t\t\"4\"\n"
         "\t\"installdir\"\t\t\"Game Number " +
         id +
         "\"\n"
         "\t\"LastUpdated\"\t\t\"1700000000\"\n"
         "\t\"SizeOnDisk\"\t\t\"35000000000\"\n"
         "\t\"StagingSize\"\t\t\"0\"\n"
         "\t\"buildid\"\t\t\"12345678\"\n"
         "\t\"LastOwner\"\t\t\"76561198000000000\"\n"
         "\t\"UpdateResult\"\t\t\"0\"\n"
         "\t\"BytesToDownload\"\t\t\"0\"\n"
         "\t\"BytesDownloaded\"\t\t\"0\"\n"
         "\t\"BytesToStage\"\t\t\"0\"\n"
         "\t\"BytesStaged\"\t\t\"0\"\n"
         "\t\"TargetBuildID\"\t\t\"0\"\n"
         "\t\"AutoUpdateBehavior\"\t\t\"0\"\n"
         "\t\"AllowOtherDownloadsWhileRunning\"\t\t\"0\"\n"
         "\t\"ScheduledAutoUpdate\"\t\t\"0\"\n"
         "\t\"InstalledDepots\"\n\t{\n\t\t\"" +
         std::to_string(app_id + 1) +
         "\"\n\t\t{\n"
         "\t\t\t\"manifest\"\t\t\"1234567890123456789\"\n"
         "\t\t\t\"size\"\t\t\"35000000000\"\n\t\t}\n\t}\n"
         "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n"
         "\t\"MountedConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n"
         "}\n";
}

// Produces a JSON item manifest in which n varies the names, folders and ids, so every file
// differs.
std::string epic_manifest(int n) {
  const std::string id = std::to_string(n);
  return R"({
	"FormatVersion": 0,
	"bIsIncompleteInstall": false,
	"LaunchCommand": "",
	"LaunchExecutable": "Game)" +
         id + R"(/Binaries/Win64/Game-Win64-Shipping.exe",
	"ManifestLocation": "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests",
	"bIsApplication": true,
	"bIsExecutable": true,
	"bIsManaged": false,
	"bNeedsValidation": false,
	"bRequiresAuth": true,
	"bAllowMultipleInstances": false,
	"bCanRunOffline": false,
	"bAllowUriCmdArgs": false,
	"BaseURLs": ["https://epicgames-download1.akamaized.net/Builds/Org/o-abc/def/default"],
	"BuildLabel": "Live",
	"AppCategories": ["public", "games", "applications"],
	"ChunkDbs": [],
	"CompatibleApps": [],
	"DisplayName": "Epic Game )" +
         id + R"(",
	"InstallationGuid": "0123456789ABCDEF0123456789ABCDEF",
	"InstallLocation": "C:\\Program Files\\Epic Games\\Game)" +
         id + R"(",
	"InstallSessionId": "FEDCBA9876543210FEDCBA9876543210",
	"InstallTags": [],
	"InstallComponents": [],
	"HostInstallationGuid": "00000000000000000000000000000000",
	"PrereqIds": [],
	"PrereqSHA1Hash": "",
	"LastPrereqSucceededSHA1Hash": "",
	"StagingLocation": "C:\\Program Files\\Epic Games\\Game)" +
         id + R"(/.egstore/bps",
	"TechnicalType": "games",
	"VaultThumbnailUrl": "",
	"VaultTitleText": "",
	"InstallSize": 12345678901,
	"MainWindowProcessName": "",
	"ProcessNames": [],
	"BackgroundProcessNames": [],
	"IgnoredProcessNames": [],
	"DlcProcessNames": [],
	"MandatoryAppFolderName": "Game)" +
         id + R"(",
	"OwnershipToken": "false",
	"CatalogNamespace": "ns)" +
         id + R"(",
	"CatalogItemId": "0123456789abcdef0123456789abcd)" +
         id + R"(",
	"AppName": "App)" +
         id + R"(",
	"AppVersionString": "++Fortnite+Release-30.10-CL-12345678-Windows",
	"MainGameCatalogNamespace": "ns)" +
         id + R"(",
	"MainGameCatalogItemId": "0123456789abcdef0123456789abcd)" +
         id + R"(",
	"MainGameAppName": "App)" +
         id + R"(",
	"AllowedUriEnvVars": []
})";
}

// A home folder with three Steam libraries of 1,000 manifests each and 300 Epic manifests.
class GameLibraries {
 public:
  // Builds a fresh temporary home in which libraryfolders.vdf names all three library roots, so a
  // scanner reaches lib2 and lib3 only through that file.
  GameLibraries() : home_(make_temp_dir()) {
    const fs::path root = home_ / ".local/share/Steam";
    // The order matches the lib index used below, and is the order read_library_files walks.
    folders_ = {root / "steamapps", home_ / "lib2/steamapps", home_ / "lib3/steamapps"};
    write_file(root / "steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() +
                   "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (home_ / "lib2").string() +
                   "\"\n\t}\n\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" + (home_ / "lib3").string() +
                   "\"\n\t}\n}\n");
    for (int lib = 0; lib < 3; ++lib) {
      for (int i = 0; i < 1000; ++i) {
        // App ids run from 100000 to 102999; lib 2, i 5 gives 102005, written as
        // lib3/steamapps/appmanifest_102005.acf.
        const int app_id = 100000 + lib * 1000 + i;
        write_file(folders_[lib] / ("appmanifest_" + std::to_string(app_id) + ".acf"),
                   steam_manifest(app_id));
      }
    }
    const fs::path epic =
        home_ / "Library/Application Support/Epic/EpicGamesLauncher/Data/Manifests";
    // Appended last, so folders() holds the three steamapps folders and then this one.
    folders_.push_back(epic);
    for (int i = 0; i < 300; ++i) {
      // Each name starts with its number and shares a fixed tail, so the 300 names stay distinct.
      write_file(epic / (std::to_string(i) + "0123456789ABCDEF0123456789AB.item"),
                 epic_manifest(i));
    }
  }
  // The error_code overload keeps the tree's removal from throwing in a destructor.
  ~GameLibraries() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  const fs::path& home() const { return home_; }
  const std::vector<fs::path>& folders() const { return folders_; }

 private:
  fs::path home_;
  std::vector<fs::path> folders_;
};

// Built on first use and kept for the whole run, so the write cost falls outside every timing.
GameLibraries& libraries() {
  static GameLibraries libraries;
  return libraries;
}

// The floor: list the same folders and read every file in them, doing nothing with the bytes.
size_t read_library_files() {
  // One 64 KiB buffer is reused across calls. Each manifest here fits in a single read, and the
  // next read returns 0.
  static std::vector<char> buffer(1 << 16);
  size_t files = 0;
  // libraryfolders.vdf sits in the first folder and is read too, so a full pass counts 3,000 + 1 +
  // 300 = 3,301 files.
  for (const fs::path& folder : libraries().folders()) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      // Skips "." and "..", along with any hidden name.
      if (entry->d_name[0] == '.') continue;
      const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      // Reads until end of file or an error; the bytes are discarded.
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
      ++files;
    }
    ::closedir(dir);
  }
  return files;
}

// The median CPU time of reading the files alone, over several rounds.
double read_cpu_seconds() {
  // Not cached: every call measures afresh, taking the median of nine rounds at index 4.
  std::vector<double> runs;
  for (int i = 0; i < 9; ++i) {
    const double start = process_cpu_seconds();
    read_library_files();
    runs.push_back(process_cpu_seconds() - start);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// Target: scan_to_read at most 2.
void BM_ScanInstalledGames(benchmark::State& state) {
  // libraries() builds the tree here if it does not exist yet, before either timing starts.
  const std::string home = libraries().home().string();
  // Measured before the loop, so both the baseline and the scans find the files already read once.
  const double read_seconds = read_cpu_seconds();
  size_t bytes = 0;
  const double start = process_cpu_seconds();
  for (auto _ : state) {
    // The scan's result is a JSON string, and its size is reported as json_bytes.
    const std::string json = kivo::scan_installed_games_in(home);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  // For example, 12 ms per scan against a 5 ms read gives scan_to_read 2.4.
  const double per_scan = (process_cpu_seconds() - start) / static_cast<double>(state.iterations());
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.counters["read_cpu_ms"] = read_seconds * 1e3;
  state.counters["scan_to_read"] = read_seconds > 0 ? per_scan / read_seconds : 0;
}
BENCHMARK(BM_ScanInstalledGames)->Unit(benchmark::kMillisecond);

void BM_ReadLibraryFiles(benchmark::State& state) {
  size_t files = 0;
  // Keeps the count from the last iteration, 3,301 for the tree built above.
  for (auto _ : state) files = read_library_files();
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ReadLibraryFiles)->Unit(benchmark::kMillisecond);

}  // namespace
