/*
 * Drives GameWatch and game_watch_loop against a fake shell and a scripted process list. Each pass
 * refreshes the process list once, evaluates an installed-games script in the "main" window,
 * records a newly seen game in page storage and reports the current activity, while updating the
 * shared game statics that the overlay sync reads. The statics are reset when each test starts and
 * ends, because they outlive any one watch. The scan callback counts its calls, so tests can see
 * when the installed list was rebuilt.
 */
#include "installed/game_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "overlay/game_state.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a pass sends when no game is running.
constexpr std::string_view NO_ACTIVITY = "window.__kivoActivity && window.__kivoActivity(null)";

// The name is inserted as is, so callers pass it already JSON-quoted.
std::string record_script(std::string_view quoted) {
  return "try { localStorage.setItem('kivo.gameStartedAt', String(Date.now())); "
         "localStorage.setItem('kivo.gameName', " +
         std::string(quoted) + "); } catch(e){}";
}

std::string activity_script(std::string_view quoted, std::string_view started_at) {
  return "window.__kivoActivity && window.__kivoActivity({ name: " + std::string(quoted) +
         ", startedAt: " + std::string(started_at) + " })";
}

std::string installed_script(std::string_view json) {
  return "window.__kivoInstalled && window.__kivoInstalled(" + std::string(json) + ")";
}

// The processes a test says are running; refresh hands out a copy, as a real list would.
class ScriptedProcesses : public ProcessSource {
 public:
  explicit ScriptedProcesses(std::vector<ProcessInfo>* running) : running_(running) {}
  const std::vector<ProcessInfo>& refresh() override {
    ++refreshes;
    // Copying on each refresh lets a test change running_ between passes without altering a list
    // the watch still holds.
    snapshot_ = *running_;
    return snapshot_;
  }
  int refreshes = 0;

 private:
  std::vector<ProcessInfo>* running_;
  std::vector<ProcessInfo> snapshot_;
};

ProcessInfo game_process(std::string name, uint64_t start, uint32_t pid) {
  // A process known by name only, with no path.
  return ProcessInfo{pid, std::move(name), std::nullopt, {}, start};
}

ProcessInfo folder_game(std::string folder, uint64_t start, uint32_t pid) {
  // A process with a generic name whose path puts it in a game folder, so the folder name becomes
  // the game's name.
  return ProcessInfo{pid, "g", "/home/u/GOG Games/" + folder + "/g", {}, start};
}

class GameWatchTest : public ::testing::Test {
 protected:
  GameWatchTest() {
    kivo::testing::reset_process_statics();
    shell_->add_window("main");
    auto source = std::make_unique<ScriptedProcesses>(&running_);
    source_ = source.get();
    watch_.emplace(shell_->handle(), std::move(source), [this] {
      ++scans_;
      // Returns a different array for each scan, so a script shows which scan produced it.
      return "[" + std::to_string(scans_) + "]";
    });
  }
  ~GameWatchTest() override { kivo::testing::reset_process_statics(); }

  // The scripts one pass evaluates in "main".
  std::vector<std::string> pass() {
    shell_->clear_log();
    watch_->run_pass();
    std::vector<std::string> scripts;
    for (const std::string& op : shell_->ops()) {
      if (op.starts_with("eval main ")) scripts.push_back(op.substr(10));
    }
    return scripts;
  }

  std::shared_ptr<kivo::testing::FakeShell> shell_ = kivo::testing::FakeShell::create();
  std::vector<ProcessInfo> running_;
  ScriptedProcesses* source_ = nullptr;
  int scans_ = 0;
  std::optional<GameWatch> watch_;
};

TEST_F(GameWatchTest, PassWithoutGameClearsTheStateAndReportsNull) {
  // State left from an earlier game, which a pass without a game must clear.
  GAME_RUNNING.store(true);
  CURRENT_GAME_PIDS.store({1, 2});
  CURRENT_GAME_NAME.store("Old");
  LAST_OVERLAY_GAME.store("Old");
  shell_->add_window("overlay", true);
  running_ = {ProcessInfo{9, "bash", "/usr/bin/bash", {}, 5}};

  EXPECT_THAT(pass(), ElementsAre(installed_script("[1]"), NO_ACTIVITY));
  EXPECT_FALSE(GAME_RUNNING.load());
  EXPECT_THAT(CURRENT_GAME_PIDS.load(), IsEmpty());
  EXPECT_EQ(CURRENT_GAME_NAME.load(), "");
  // sync_overlay ran: with no game it hides the overlay and forgets the announced name.
  EXPECT_FALSE(shell_->window("overlay")->visible);
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), std::nullopt);
  // A pass refreshes the process list exactly once.
  EXPECT_EQ(source_->refreshes, 1);
}

TEST_F(GameWatchTest, RunningGameIsRecordedOnceThenReportedEveryPass) {
  // The two executables differ only in case and count as one game with both pids; bash is ignored.
  running_ = {game_process("cs2.exe", 1700000000, 41), game_process("bash", 1700000500, 3),
              game_process("CS2.exe", 1699999990, 42)};
  const std::string quoted = "\"Counter-Strike 2\"";
  // The start is the earliest process start, 1699999990 seconds, in milliseconds: 1699999990000.
  const std::string activity = activity_script(quoted, "1699999990000");

  // The record script appears only on the first pass that sees the game.
  EXPECT_THAT(pass(), ElementsAre(installed_script("[1]"), record_script(quoted), activity));
  EXPECT_TRUE(GAME_RUNNING.load());
  EXPECT_THAT(CURRENT_GAME_PIDS.load(), ElementsAre(41u, 42u));
  EXPECT_EQ(CURRENT_GAME_NAME.load(), "Counter-Strike 2");
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(pass(), ElementsAre(installed_script("[1]"), activity));
  }
  // Once the earliest process ends, the game's start moves on.
  running_.pop_back();
  EXPECT_THAT(pass(),
              ElementsAre(installed_script("[1]"), activity_script(quoted, "1700000000000")));
  EXPECT_THAT(CURRENT_GAME_PIDS.load(), ElementsAre(41u));
}

TEST_F(GameWatchTest, RecordsAgainWhenTheGameChangesOrReturns) {
  const ProcessInfo a = game_process("dota2.exe", 100, 1);
  const ProcessInfo b = game_process("peak.exe", 200, 2);
  // Adding b switches the reported game and records it once, the empty pass ends the game, and a's
  // return records it again; repeated passes of the same game record nothing.
  const std::vector<std::vector<ProcessInfo>> passes = {{a}, {a, b}, {a, b}, {}, {a}, {a}};
  std::vector<std::string> records;
  for (const auto& processes : passes) {
    running_ = processes;
    for (const std::string& script : pass()) {
      if (script.starts_with("try {")) records.push_back(script);
    }
  }
  EXPECT_THAT(records, ElementsAre(record_script("\"Dota 2\""), record_script("\"PEAK\""),
                                   record_script("\"Dota 2\"")));
}

TEST_F(GameWatchTest, NamesReachThePageJsonEscaped) {
  running_ = {folder_game("Say \"hi\" \\ now\x01", 7, 1)};
  const std::string quoted = R"("Say \"hi\" \\ now\u0001")";
  EXPECT_THAT(pass(), ElementsAre(installed_script("[1]"), record_script(quoted),
                                  activity_script(quoted, "7000")));
}

TEST_F(GameWatchTest, WithoutMainNothingIsSentButTheStateMovesOn) {
  ASSERT_TRUE(shell_->window("main"));
  (void)shell_->handle().get_window_by_label("main")->destroy();
  running_ = {game_process("bg3.exe", 10, 5)};
  EXPECT_THAT(pass(), IsEmpty());
  EXPECT_TRUE(GAME_RUNNING.load());
  EXPECT_THAT(CURRENT_GAME_PIDS.load(), ElementsAre(5u));
  EXPECT_EQ(CURRENT_GAME_NAME.load(), "Baldur's Gate 3");

  // The game counts as reported: once "main" is back, only the activity follows.
  shell_->add_window("main");
  // The game was marked as recorded while "main" was absent, so its record script is not replayed.
  EXPECT_THAT(pass(), ElementsAre(installed_script("[1]"),
                                  activity_script("\"Baldur's Gate 3\"", "10000")));
}

TEST_F(GameWatchTest, SyncOverlaySeesTheGamePublishedInTheSamePass) {
  shell_->add_window("overlay");
  // With both overlay flags raised, the overlay sync in the same pass shows the overlay and
  // announces the game this pass has just published.
  OVERLAY_FLAG_A.raise();
  OVERLAY_FLAG_B.raise();
  running_ = {game_process("terraria.exe", 10, 5)};
  pass();
  const auto overlay = shell_->window("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->visible);
  ASSERT_EQ(overlay->scripts.size(), 1u);
  // The overlay script names the game detected in this very pass.
  EXPECT_THAT(overlay->scripts[0], ::testing::HasSubstr("{ name: \"Terraria\", at: Date.now() }"));
}

TEST_F(GameWatchTest, StartedAtIsWholeSecondsUnlessSaturated) {
  running_ = {game_process("eldenring.exe", 1234567891, 1)};
  // Seconds times 1000: 1234567891 gives 1234567891000.
  EXPECT_THAT(pass().back(), ::testing::EndsWith("startedAt: 1234567891000 })"));
  running_ = {game_process("eldenring.exe", UINT64_MAX / 10, 1)};
  // UINT64_MAX / 10 times 1000 would overflow, so the product saturates at UINT64_MAX.
  EXPECT_THAT(pass().back(), ::testing::EndsWith("startedAt: 18446744073709551615 })"));
}

// Thrown by the sleep hook to end a loop that otherwise never returns.
struct StopLoop {};

TEST(GameWatchLoop, RescansOnPasses0_20_40AndSleeps3sAfterEachPass) {
  kivo::testing::reset_process_statics();
  auto shell = kivo::testing::FakeShell::create();
  shell->add_window("main");
  std::vector<ProcessInfo> running;
  std::vector<int> scan_passes;
  std::vector<std::chrono::nanoseconds> sleeps;
  int pass = 0;
  const SleepFn sleep = [&](std::chrono::nanoseconds d) {
    sleeps.push_back(d);
    // Passes 0 through 40 run, 41 in all, and the 41st sleep throws.
    if (++pass == 41) throw StopLoop{};  // the loop itself never returns
  };
  EXPECT_THROW(
      game_watch_loop(shell->handle(), sleep, std::make_unique<ScriptedProcesses>(&running),
                      [&] {
                        scan_passes.push_back(pass);
                        return "[" + std::to_string(pass) + "]";
                      }),
      StopLoop);

  // The loop rescans every 20 passes and in between reuses the last result, as installed[19] still
  // showing "[0]" confirms.
  EXPECT_THAT(scan_passes, ElementsAre(0, 20, 40));
  // Every pass, the last included, is followed by a three-second sleep.
  EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(41, std::chrono::seconds(3)));
  std::vector<std::string> installed;
  for (const std::string& op : shell->ops()) {
    if (op.starts_with("eval main window.__kivoInstalled")) installed.push_back(op);
  }
  ASSERT_EQ(installed.size(), 41u);
  EXPECT_EQ(installed[0], "eval main " + installed_script("[0]"));
  EXPECT_EQ(installed[19], "eval main " + installed_script("[0]"));
  EXPECT_EQ(installed[20], "eval main " + installed_script("[20]"));
  EXPECT_EQ(installed[39], "eval main " + installed_script("[20]"));
  EXPECT_EQ(installed[40], "eval main " + installed_script("[40]"));
  kivo::testing::reset_process_statics();
}

}  // namespace
}  // namespace kivo
