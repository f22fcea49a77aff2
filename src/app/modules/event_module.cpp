/*
 * Lets pages listen to and emit named events. listen records a listener in the shared State and,
 * the first time an event is listened to, subscribes one bus callback that passes each later bus
 * emission of that event to its page listeners. emit goes out through the stored EmitFn onto the
 * bus. emit_to bypasses the bus and calls deliver directly with a target filter. deliver copies
 * the matching listeners under the mutex and then runs the page hook outside it, while
 * forget_window and document_started prune listeners as windows close or load new documents.
 */
#include "app/modules/event_module.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "app/commands.h"

namespace kivo {
namespace {

using nlohmann::json;

constexpr std::string_view PREFIX = "plugin:event|";

// Empty names fail, and only ASCII letters, digits and - / : _ pass, so "a.b" or a name with
// accented letters is rejected.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Produces, for example, "invalid args `event` for command `plugin:event|listen`: <reason>".
std::string args_error(const CommandCall& call, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command() +
         "`: " + std::string(reason);
}

// A missing or non-text event is rejected with command_string_arg's own error, and a text outside
// the allowed characters with the character rule.
std::expected<std::string, std::string> event_arg(const CommandCall& call) {
  auto name = command_string_arg(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return std::unexpected(
        args_error(call, "event",
                   "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return name;
}

// A whole number a page script can hold exactly.
std::expected<uint64_t, std::string> id_arg(const CommandCall& call, std::string_view key) {
  const json& args = call.args();
  auto it = args.is_object() ? args.find(key) : args.end();
  // When args is not an object, the key counts as missing.
  if (!args.is_object() || it == args.end()) {
    return std::unexpected(args_error(
        call, key, "command " + call.command() + " missing required key " + std::string(key)));
  }
  // 2^53 - 1 = 9007199254740991 is the largest integer a JavaScript number holds exactly.
  constexpr uint64_t MAX_SAFE_INTEGER = (uint64_t(1) << 53) - 1;
  // Negative numbers and every float, even 3.0, are refused, because the JSON parser stores 3.0 as
  // a float and is_number_integer is then false.
  bool whole = it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0);
  if (!whole || it->get<uint64_t>() > MAX_SAFE_INTEGER) {
    return std::unexpected(args_error(call, key, "expected a whole number"));
  }
  return it->get<uint64_t>();
}

// None for any window.
std::expected<std::optional<std::string>, std::string> target_arg(const CommandCall& call,
                                                                  bool required) {
  const json& args = call.args();
  auto it = args.is_object() ? args.find("target") : args.end();
  // An absent or null target, or args that are not an object, means any window when the target is
  // optional and is an error when it is required.
  if (!args.is_object() || it == args.end() || it->is_null()) {
    if (!required) return std::nullopt;
    return std::unexpected(
        args_error(call, "target", "command " + call.command() + " missing required key target"));
  }
  if (it->is_string()) return it->get<std::string>();
  // {"label": "main"} gives "main". {"kind": "Any"} means any window only when the target is
  // optional (listen); for emit_to it falls through to the error.
  if (it->is_object()) {
    auto label = it->find("label");
    if (label != it->end() && label->is_string()) return label->get<std::string>();
    if (!required && it->value("kind", json()) == "Any") return std::nullopt;
  }
  return std::unexpected(args_error(call, "target", "expected a window label"));
}

// The payload as JSON text: null when absent.
std::string payload_arg(const CommandCall& call) {
  const json& args = call.args();
  auto it = args.is_object() ? args.find("payload") : args.end();
  // Any present value is passed on as compact JSON text, for example {"a":1}. When the key is
  // absent, the text is null.
  if (!args.is_object() || it == args.end()) return "null";
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Shared through shared_ptr with the bus callbacks, which hold it only weakly. The mutex guards
// next_id, listeners and on_bus.
struct EventModule::State {
  struct Listener {
    uint64_t id;
    std::string event;
    std::string window;                 // where the page that listens stands
    DocumentId document;                // the page's document: deliveries go there only
    std::optional<std::string> target;  // none: any window
    uint64_t handler;
  };

  EmitFn emit;
  std::mutex mutex;
  // Ids start at 1 and only grow, so this module never gives a removed listener's id to a new one.
  uint64_t next_id = 1;
  std::vector<Listener> listeners;
  std::set<std::string, std::less<>> on_bus;  // events the module listens to on the bus

  // Hands the event to every page listener that `accepts`; each gets it in its own window.
  template <class Accepts>
  void deliver(const AppHandle& app, const std::string& event, const std::string& payload,
               Accepts accepts) {
    // Matches are copied out under the lock, so evaluating scripts in windows happens without
    // holding the mutex.
    std::vector<Listener> targets;
    {
      std::lock_guard lock(mutex);
      for (const Listener& listener : listeners) {
        if (listener.event == event && accepts(listener)) targets.push_back(listener);
      }
    }
    if (targets.empty()) return;
    // An application payload that is not JSON reaches the page as a text.
    json value = json::parse(payload, nullptr, /*allow_exceptions=*/false);
    // For example, the text hello is not JSON, so the page gets the string "hello", while the text
    // 42 arrives as the number 42.
    if (value.is_discarded()) value = payload;
    for (const Listener& listener : targets) {
      // id is the value listen resolved with, so the page can tell which of its listeners fired.
      json message = {{"event", event}, {"id", listener.id}, {"payload", value}};
      // A window closed since registration is skipped, and the remaining targets still receive the
      // event.
      std::optional<Window> window = app.get_window_by_label(listener.window);
      if (!window) continue;
      // Into the listening document alone: a page the window shows later defines the same
      // hook and must not receive what another page listened to.
      (void)window->eval_script_in_document(
          "window.__kivoEvent && window.__kivoEvent(" + std::to_string(listener.handler) + ", " +
              message.dump(-1, ' ', false, json::error_handler_t::replace) + ")",
          listener.document);
    }
  }
};

namespace {

using State = EventModule::State;

// Checks event, then target, then handler, and rejects on the first failure before anything is
// stored.
void listen(const std::shared_ptr<State>& state, const CommandCall& call) {
  auto event = event_arg(call);
  if (!event) return call.reject(event.error());
  auto target = target_arg(call, /*required=*/false);
  if (!target) return call.reject(target.error());
  auto handler = id_arg(call, "handler");
  if (!handler) return call.reject(handler.error());
  uint64_t id = 0;
  bool first_for_event = false;
  {
    std::lock_guard lock(state->mutex);
    // The id is taken and the listener stored under one lock, so two concurrent listens never
    // share an id.
    id = state->next_id++;
    state->listeners.push_back(
        {id, *event, call.window_label(), call.document(), *target, *handler});
    // insert reports whether the event is new to on_bus, and only then is a bus subscription made,
    // so each event gets one bus callback however many listeners it has. The name stays in on_bus
    // after its listeners are gone, so a later listen relies on the existing subscription.
    first_for_event = state->on_bus.insert(*event).second;
  }
  // Events emitted on the bus (by the application or by a page's emit) reach every page
  // listener of the event, whatever its target.
  if (first_for_event) {
    // Held weakly, so the bus callback does nothing once the module's State is gone.
    std::weak_ptr<State> weak = state;
    AppHandle app = call.app();
    std::string name = *event;
    app.shell().listen_event(name, [weak, app, name](const std::string& payload) {
      if (auto alive = weak.lock()) {
        // Bus emissions accept every listener of the event and ignore its target.
        alive->deliver(app, name, payload, [](const State::Listener&) { return true; });
      }
    });
  }
  call.resolve(id);
}

void unlisten(State& state, const CommandCall& call) {
  auto event = event_arg(call);
  if (!event) return call.reject(event.error());
  auto id = id_arg(call, "eventId");
  if (!id) return call.reject(id.error());
  {
    std::lock_guard lock(state.mutex);
    // Both id and event must match. An unknown id or a mismatched event removes nothing, and the
    // call still resolves null.
    std::erase_if(state.listeners, [&](const State::Listener& listener) {
      return listener.id == *id && listener.event == *event;
    });
  }
  call.resolve(nullptr);
}

void emit(State& state, const CommandCall& call) {
  auto event = event_arg(call);
  if (!event) return call.reject(event.error());
  // Page listeners get this event only through the bus subscription that listen made for it.
  state.emit(*event, payload_arg(call));
  call.resolve(nullptr);
}

void emit_to(State& state, const CommandCall& call) {
  // The target is checked before the event, so a call wrong in both reports the target.
  auto target = target_arg(call, /*required=*/true);
  if (!target) return call.reject(target.error());
  auto event = event_arg(call);
  if (!event) return call.reject(event.error());
  const std::string label = **target;
  state.deliver(call.app(), *event, payload_arg(call), [&](const State::Listener& listener) {
    // Listeners without a target take events for every window. For emit_to "main", listeners
    // targeting "main" and untargeted ones receive the event, but one targeting "settings" does
    // not. Delivery still goes to each listener's own window.
    return !listener.target || *listener.target == label;
  });
  call.resolve(nullptr);
}

}  // namespace

// emit is set here, before any command is handled, and is not written again, so it is read without
// the mutex.
EventModule::EventModule(EmitFn emit) : state_(std::make_shared<State>()) {
  state_->emit = std::move(emit);
}

bool EventModule::handle_command(const CommandCall& call) {
  std::string_view command = call.command();
  // Commands without the "plugin:event|" prefix are left to other handlers.
  if (!command.starts_with(PREFIX)) return false;
  command.remove_prefix(PREFIX.size());
  if (command == "listen") {
    listen(state_, call);
  } else if (command == "unlisten") {
    unlisten(*state_, call);
  } else if (command == "emit") {
    emit(*state_, call);
  } else if (command == "emit_to") {
    emit_to(*state_, call);
  } else {
    return false;
  }
  return true;
}

void EventModule::forget_window(std::string_view label) {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->listeners,
                [&](const State::Listener& listener) { return listener.window == label; });
}

void EventModule::document_started(std::string_view label, DocumentId document) {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->listeners, [&](const State::Listener& listener) {
    // Keeps only what the new document registered. For example, for "main" showing document 7, the
    // listeners of "main" from document 6 go, while other windows' listeners stay.
    return listener.window == label && listener.document != document;
  });
}

}  // namespace kivo
