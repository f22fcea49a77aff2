/*
 * Keeps one process-wide observer for second launches, replaced by each set call; relaying with
 * none set does nothing.
 */
#include "qt/modules/second_launch_relay.h"

namespace kivo {
namespace {

SecondLaunchObserver& observer() {
  // A function-local static, so it is built on first use.
  static SecondLaunchObserver OBSERVER;
  return OBSERVER;
}

}  // namespace

void set_second_launch_observer(SecondLaunchObserver next) {
  observer() = std::move(next);
}

void relay_second_launch(const SecondLaunch& launch) {
  if (observer()) observer()(launch);
}

}  // namespace kivo
