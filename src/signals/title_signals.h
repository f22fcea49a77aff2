#pragma once

#include <atomic>
#include <string>

#include "base/guarded.h"
#include "shell/shell.h"
#include "signals/title_signal.h"

namespace kivo {

// The user is in a call, as the main page last reported through its title. The update flow
// reads it so that no update is installed during a call.
extern std::atomic<bool> IN_CALL;

// The last signal applied to the window and tray icons; only handle_title_signals uses it.
extern Guarded<TitleSignal> TRAY_SIGNAL_STATE;

// The main window's document-title handler. A title with a signal marker records the call
// state, re-syncs the overlay and, when the signal differs from the last one applied, redraws
// the main window's icon (green disc or ring in a call, the default icon otherwise) and the tray
// icon (the same, with a red badge while there are unread items). Other titles change nothing.
void handle_title_signals(const AppHandle& app, const std::string& title);

}  // namespace kivo
