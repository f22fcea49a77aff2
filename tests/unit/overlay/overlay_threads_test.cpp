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

// A wait that returns when its condition holds and otherwise ends the loop, where the real one
// would block until the next raise.
void end_when_lowered(const std::function<bool()>& ready) {
  if (!ready()) throw StopLoop{};
}

void run_follow(const AppHandle& app, const SleepFn& sleep,
                const FlagWaitFn& wait = end_when_lowered) {
  EXPECT_THROW(overlay_follow_loop(app, 4242, sleep, wait), StopLoop);
}

void run_regions(const AppHandle& app, const SleepFn& sleep,
                 const FlagWaitFn& wait = end_when_lowered) {
  EXPECT_THROW(overlay_region_loop(app, sleep, wait), StopLoop);
}

// One loop's sleeps and waits in order. The test acts at the loop's n-th wait (before the wait
// looks at its condition) and at its n-th sleep; a wait whose condition does not hold is where
// the real loop would block, so the timeline ends there.
struct Timeline {
  std::vector<std::string> events;
  std::function<void(int)> at_wait = [](int) {};
  std::function<void(int)> at_sleep = [](int) {};
  int waits = 0;
  int sleeps = 0;

  SleepFn sleep() {
    return [this](std::chrono::nanoseconds duration) {
      events.push_back(
          "sleep " +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
      at_sleep(sleeps++);
    };
  }
  FlagWaitFn wait() {
    return [this](const std::function<bool()>& ready) {
      at_wait(waits++);
      events.push_back(ready() ? "wait" : "blocked");
      if (!ready()) throw StopLoop{};
    };
  }
};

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
    OVERLAY_FLAG_A.set(a);
    OVERLAY_FLAG_B.set(b);
  }

  std::shared_ptr<FakeShell> shell_;
};

// While the flags are lowered the loops block instead of ticking; a raise starts the ticks at
// once, each a full period after the last, and they stop again once the flags are lowered.
TEST_F(OverlayThreads, FollowLoopTicksOnlyWhileAFlagIsRaised) {
  GAME_RUNNING.store(true);
  CURRENT_GAME_PIDS.store({7, 8});
  Timeline timeline;
  run_follow(shell_->handle(), timeline.sleep(), timeline.wait());
  EXPECT_EQ(timeline.events, std::vector<std::string>{"blocked"});
  EXPECT_TRUE(shell_->ops().empty());

  // A raise while waiting; then one more right after the first tick.
  timeline = Timeline{};
  timeline.at_wait = [&](int n) {
    if (n == 0) raise(true, true);
    if (n == 1) OVERLAY_FLAG_A.raise();
  };
  run_follow(shell_->handle(), timeline.sleep(), timeline.wait());
  EXPECT_EQ(timeline.events,
            (std::vector<std::string>{"wait", "sleep 100", "wait", "sleep 100", "blocked"}));
  // The first tick lowered both flags and hid the overlay; so did the second.
  EXPECT_EQ(shell_->ops(), (std::vector<std::string>{"hide overlay", "hide overlay"}));
  EXPECT_FALSE(OVERLAY_FLAG_A.is_raised());
  EXPECT_EQ(CURRENT_GAME_PIDS.load(), (std::vector<uint32_t>{7, 8}));
}

TEST_F(OverlayThreads, RegionLoopTicksOnlyWhileBothFlagsAreRaised) {
  Timeline timeline;
  // One flag alone does not start the ticks; both do, until one is lowered.
  timeline.at_wait = [&](int n) {
    if (n == 0) raise(true, false);
  };
  run_regions(shell_->handle(), timeline.sleep(), timeline.wait());
  EXPECT_EQ(timeline.events, std::vector<std::string>{"blocked"});

  timeline = Timeline{};
  timeline.at_wait = [&](int n) {
    if (n == 0) raise(true, true);
  };
  timeline.at_sleep = [&](int n) {
    if (n == 2) OVERLAY_FLAG_B.lower();
  };
  run_regions(shell_->handle(), timeline.sleep(), timeline.wait());
  EXPECT_EQ(timeline.events, (std::vector<std::string>{"wait", "sleep 40", "wait", "sleep 40",
                                                       "wait", "sleep 40", "blocked"}));
  EXPECT_TRUE(OVERLAY_FLAG_A.is_raised());  // the region loop only reads the flags
}

// The real wait: a loop that has just found its flags lowered is woken by the raise that follows,
// however close behind its look that raise comes.
TEST_F(OverlayThreads, ARaiseWakesAWaitingLoop) {
  enum class Loop { follow, regions };
  for (Loop which : {Loop::follow, Loop::regions}) {
    SCOPED_TRACE(which == Loop::follow ? "follow" : "regions");
    kivo::testing::reset_process_statics();
    std::promise<void> found_lowered;
    std::promise<void> ticked;
    std::atomic<int> ticks{0};
    bool first_look = true;
    // Runs on the loop's thread: tells the test once the loop has looked and found its flags
    // lowered, so the raises below come after that look.
    const FlagWaitFn wait = [&](const std::function<bool()>& ready) {
      wait_for_overlay_flags([&] {
        const bool holds = ready();
        if (!holds && first_look) {
          first_look = false;
          found_lowered.set_value();
        }
        return holds;
      });
    };
    const SleepFn sleep = [&](std::chrono::nanoseconds) {
      if (ticks++ == 0) ticked.set_value();
      throw StopLoop{};
    };
    std::thread loop([&] {
      if (which == Loop::follow) {
        run_follow(shell_->handle(), sleep, wait);
      } else {
        run_regions(shell_->handle(), sleep, wait);
      }
    });
    found_lowered.get_future().wait();
    std::future<void> woke = ticked.get_future();
    if (which == Loop::regions) OVERLAY_FLAG_B.raise();  // one of two: keeps waiting
    OVERLAY_FLAG_A.raise();
    const bool woken = woke.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(woken);
    if (!woken) OVERLAY_FLAG_A.raise();  // frees the thread to end the test
    loop.join();
    EXPECT_EQ(ticks.load(), 1);
  }
}

TEST_F(OverlayThreads, FollowLoopLowersRaisedFlagsAndResyncsWithinOneTick) {
  GAME_RUNNING.store(true);
  const std::pair<bool, bool> raised[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& [a, b] : raised) {
    SCOPED_TRACE(std::to_string(a) + std::to_string(b));
    shell_->clear_log();
    raise(a, b);
    bool raised_while_sleeping = false;
    // The first sleep comes before any work: the flags are still as raised. After the tick they
    // are lowered, and the loop waits again.
    run_follow(shell_->handle(), stop_after(1, nullptr, [&] {
                 if (shell_->ops().empty()) raised_while_sleeping = OVERLAY_FLAG_A.is_raised() == a;
               }));
    EXPECT_TRUE(raised_while_sleeping);
    EXPECT_FALSE(OVERLAY_FLAG_A.is_raised());
    EXPECT_FALSE(OVERLAY_FLAG_B.is_raised());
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
}

TEST_F(OverlayThreads, RegionLoopNeverTakesTheRegionsLockWhileTheFlagsAreLowered) {
  for (const auto& [a, b] : {std::pair{false, false}, {true, false}, {false, true}}) {
    raise(a, b);
    // Woken without a raise, the loop ticks with its flags as they are.
    const FlagWaitFn spurious = [](const std::function<bool()>&) {};
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread loop;
    // The test holds the lock; a loop that tried to take it would not finish until released.
    const bool completed = OVERLAY_REGIONS.with([&](std::vector<OverlayRegion>&) {
      loop = std::thread([&] {
        try {
          overlay_region_loop(shell_->handle(), stop_after(50), spurious);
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
// loops on their threads, waiting for raises as they do there, the game scan's writes and both
// title handlers on the "main thread". Run under ThreadSanitizer, this shows the statics are only
// ever touched under their locks or atomically.
TEST_F(OverlayThreads, LoopsAndHandlersRunConcurrently) {
  shell_->clear_log();
  const AppHandle app = shell_->handle();
  constexpr int PASSES = 2000;
  std::atomic<bool> stop{false};
  const SleepFn yield = [&](std::chrono::nanoseconds) {
    if (stop.load()) throw StopLoop{};
    std::this_thread::yield();
  };
  std::atomic<int> ended{0};
  std::thread follow([&] {
    run_follow(app, yield, wait_for_overlay_flags);
    ++ended;
  });
  std::thread regions([&] {
    run_regions(app, yield, wait_for_overlay_flags);
    ++ended;
  });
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
  // A loop waiting for a raise sees the stop only once woken.
  while (ended.load() < 2) {
    raise(true, true);
    std::this_thread::yield();
  }
  follow.join();
  regions.join();

  // One more follow pass lowers whatever the scan raised last.
  overlay_follow_tick(app);
  EXPECT_FALSE(OVERLAY_FLAG_A.is_raised());
  EXPECT_FALSE(OVERLAY_FLAG_B.is_raised());
  EXPECT_EQ(origins(OVERLAY_REGIONS.load()),
            (std::vector<std::pair<double, double>>{{PASSES - 1, 0}}));
  EXPECT_TRUE(IN_CALL.load());
}

}  // namespace
}  // namespace kivo
