#pragma once

// How the deep-link module hears of a second launch that the single-instance module took over:
// the single-instance module hands every accepted message here, on the GUI thread, and the
// deep-link module, when it runs, takes it from here.

#include <functional>

#include "app/modules/second_launch.h"

namespace kivo {

using SecondLaunchObserver = std::function<void(const SecondLaunch&)>;

// GUI thread only. Setting an empty function stops the relay.
void set_second_launch_observer(SecondLaunchObserver observer);
void relay_second_launch(const SecondLaunch& launch);

}  // namespace kivo
