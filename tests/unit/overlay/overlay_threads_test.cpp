#include "overlay/overlay_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "overlay/game_state.h"
#include "signals/title_signals.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;

// Thrown by a test's sleep to end a loop that otherwise never returns.
struct StopLoop {};

// A sleep that returns at once, records what was asked, and ends the loop when it is called for
// the pass after the last one wanted.
SleepFn stop_after(int passes, std::vector<std::chrono::nanoseconds>* slept = nullptr,
                   std::function<void()> on_sleep = {}) {
  auto calls = std::make_shared<int>(0);
  return [=](std::chrono::nanoseconds duration) {
    if (slept) slept->push_back(duration);
    if (on_sleep) on_sleep();
    if ((*calls)++ == passes) throw StopLoop{};
  };
}

void run_follow(const AppHandle& app, const SleepFn& sleep) {
  EXPECT_THROW(overlay_follow_loop(app, 4242, sleep), StopLoop);
}

void run_regions(const AppHandle& app, const SleepFn& sleep) {
  EXPECT_THROW(overlay_region_loop(app, sleep), StopLoop);
}

std::vector<std::pair<double, double>> origins(const std::vector<OverlayRegion>& regions) {
  std::vector<std::pair<double, double>> out;
  for (const OverlayRegion& r : regions) out.emplace_back(r.x, r.y);
  return out;
}

class OverlayThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::testing::reset_process_statics();
    shell_ = FakeShell::create();
    shell_->add_window("overlay");
    shell_->add_window("main");
  }
  void TearDown() override { kivo::testing::reset_process_statics(); }

  void raise(bool a, bool b) {
    OVERLAY_FLAG_A.store(a);
    OVERLAY_FLAG_B.store(b);
  }

  std::shared_ptr<FakeShell> shell_;
};

TEST_F(OverlayThreads, FollowLoopSleepsFirstAndLeavesLoweredFlagsAlone) {
  GAME_RUNNING.store(true);
  CURRENT_GAME_PIDS.store({7, 8});
  std::vector<std::chrono::nanoseconds> slept;
  run_follow(shell_->handle(), stop_after(5, &slept));
  EXPECT_EQ(slept, std::vector<std::chrono::nanoseconds>(6, 100ms));
  EXPECT_TRUE(shell_->ops().empty());  // no flag was up, so no sync
  EXPECT_EQ(CURRENT_GAME_PIDS.load(), (std::vector<uint32_t>{7, 8}));
}

TEST_F(OverlayThreads, FollowLoopLowersRaisedFlagsAndResyncsWithinOneTick) {
  GAME_RUNNING.store(true);
  const std::pair<bool, bool> raised[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& [a, b] : raised) {
    SCOPED_TRACE(std::to_string(a) + std::to_string(b));
    shell_->clear_log();
    raise(a, b);
    bool raised_while_sleeping = false;
    // The first sleep comes before any work: the flags are still as raised.
    run_follow(shell_->handle(), stop_after(1, nullptr, [&] {
                 if (shell_->ops().empty()) raised_while_sleeping = OVERLAY_FLAG_A == a;
               }));
    EXPECT_TRUE(raised_while_sleeping);
    EXPECT_FALSE(OVERLAY_FLAG_A.load());
    EXPECT_FALSE(OVERLAY_FLAG_B.load());
    // The sync saw the flags lowered, so the overlay is hidden again.
    EXPECT_EQ(shell_->ops(), std::vector<std::string>{"hide overlay"});
  }
}

TEST_F(OverlayThreads, IdleThreadEndsAtOnce) {
  idle_thread_body(shell_->handle());
  EXPECT_TRUE(shell_->ops().empty());
}

TEST_F(OverlayThreads, RegionTickCopiesOnlyWhileBothFlagsAreRaised) {
  handle_overlay_title(Window(shell_->handle(), "overlay"), "[[ov1,2,3,4;5,6,7,8]]");
  const std::pair<bool, bool> lowered[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& [a, b] : lowered) {
    raise(a, b);
    EXPECT_FALSE(overlay_region_tick()) << a << b;
  }
  raise(true, true);
  const auto copy = overlay_region_tick();
  ASSERT_TRUE(copy);
  EXPECT_EQ(origins(*copy), (std::vector<std::pair<double, double>>{{1, 2}, {5, 6}}));

  std::vector<std::chrono::nanoseconds> slept;
  run_regions(shell_->handle(), stop_after(3, &slept));
  EXPECT_EQ(slept, std::vector<std::chrono::nanoseconds>(4, 40ms));
  EXPECT_TRUE(OVERLAY_FLAG_A.load());  // the region loop only reads the flags
}

TEST_F(OverlayThreads, RegionLoopNeverTakesTheRegionsLockWhileTheFlagsAreLowered) {
  for (const auto& [a, b] : {std::pair{false, false}, {true, false}, {false, true}}) {
    raise(a, b);
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread loop;
    // The test holds the lock; a loop that tried to take it would not finish until released.
    const bool completed = OVERLAY_REGIONS.with([&](std::vector<OverlayRegion>&) {
      loop = std::thread([&] {
        try {
          overlay_region_loop(shell_->handle(), stop_after(50));
        } catch (const StopLoop&) {
        }
        done.set_value();
      });
      return finished.wait_for(10s) == std::future_status::ready;
    });
    loop.join();
    EXPECT_TRUE(completed) << a << b;
  }
}

TEST_F(OverlayThreads, HandleOverlayTitleReplacesTheRegionsOnlyForAMarker) {
  const Window overlay(shell_->handle(), "overlay");
  handle_overlay_title(overlay, "[[ov1,2,3,4]]");
  handle_overlay_title(overlay, "Kivo overlay");
  EXPECT_EQ(origins(OVERLAY_REGIONS.load()), (std::vector<std::pair<double, double>>{{1, 2}}));
  handle_overlay_title(overlay, "[[ov9,8,7,6;1,1,0,1]]");
  EXPECT_EQ(origins(OVERLAY_REGIONS.load()), (std::vector<std::pair<double, double>>{{9, 8}}));
  handle_overlay_title(overlay, "[[ov]]");
  EXPECT_TRUE(OVERLAY_REGIONS.load().empty());
}

// Everything that touches the overlay statics at once, as in the running program: the two
// loops on their threads, the game scan's writes and both title handlers on the "main thread".
// Run under ThreadSanitizer, this shows the statics are only ever touched under their locks or
// atomically.
TEST_F(OverlayThreads, LoopsAndHandlersRunConcurrently) {
  shell_->clear_log();
  const AppHandle app = shell_->handle();
  constexpr int PASSES = 2000;
  std::atomic<bool> stop{false};
  const SleepFn yield = [&](std::chrono::nanoseconds) {
    if (stop.load()) throw StopLoop{};
    std::this_thread::yield();
  };
  std::thread follow([&] { run_follow(app, yield); });
  std::thread regions([&] { run_regions(app, yield); });
  std::thread scan([&] {
    for (int i = 0; i < PASSES; ++i) {
      GAME_RUNNING.store(i % 3 != 0);
      CURRENT_GAME_PIDS.store({static_cast<uint32_t>(i)});
      CURRENT_GAME_NAME.store("Game " + std::to_string(i % 4));
      raise(true, true);
    }
  });
  const Window overlay(app, "overlay");
  for (int i = 0; i < PASSES; ++i) {
    handle_overlay_title(overlay, "[[ov" + std::to_string(i) + ",0,10,10]]");
    handle_title_signals(app, i % 2 ? "[[kivo c=1 u=3]]" : "[[kivo c=0]]");
  }
  scan.join();
  stop.store(true);
  follow.join();
  regions.join();

  // One more follow pass lowers whatever the scan raised last.
  overlay_follow_tick(app);
  EXPECT_FALSE(OVERLAY_FLAG_A.load());
  EXPECT_FALSE(OVERLAY_FLAG_B.load());
  EXPECT_EQ(origins(OVERLAY_REGIONS.load()),
            (std::vector<std::pair<double, double>>{{PASSES - 1, 0}}));
  EXPECT_TRUE(IN_CALL.load());
}

}  // namespace
}  // namespace kivo
