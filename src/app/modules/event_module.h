#pragma once

// The event module's page commands: pages listen to events of the shell's event bus and emit
// their own.
//
//   listen    {"event": name, "target": optional label, "handler": number} -> listener id
//   unlisten  {"event": name, "eventId": number}                            -> null
//   emit      {"event": name, "payload": optional JSON}                     -> null
//   emit_to   {"target": label, "event": name, "payload": optional JSON}    -> null
//
// An event name holds only ASCII letters and digits, "-", "/", ":" and "_". A target is a window
// label, given as a text or as an object with a "label" member; none means any window.
//
// `emit` goes out on the shell's event bus, so the application's own listeners get it as well
// as every page listener of that event. `emit_to` goes only to the page listeners of the event
// whose target is that label or any window. A page listener receives an event through its
// window's page hook: window.__kivoEvent(handler, {"event": name, "id": listener id,
// "payload": JSON}). A listener belongs to the document that registered it: it is delivered only
// there, and lives until it is removed, that document goes (the window loads another one) or its
// window is destroyed. A page that a window shows next never gets the events of the one before.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kivo {

class EventModule {
 public:
  // Emits on the shell's event bus: every listener of the event gets the JSON payload text.
  using EmitFn = std::function<void(const std::string& event, const std::string& payload)>;

  explicit EventModule(EmitFn emit);

  // Answers a "plugin:event|..." command and returns true; false for any other command.
  bool handle_command(const CommandCall& call);

  // Drops the listeners of a window that is gone.
  void forget_window(std::string_view label);
  // The window now shows `document`: the listeners its earlier documents registered are dropped.
  void document_started(std::string_view label, DocumentId document);

  struct State;  // the listeners; shared with the bus listeners the module registers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kivo
