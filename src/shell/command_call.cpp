/*
 * Keeps each call's data in one State that every copy of a CommandCall shares through a shared
 * pointer, so an answer given through any copy is seen by all. resolve and reject both go through
 * State::answer, and when the last copy is dropped without an answer, the State's destructor
 * rejects the call.
 */
#include "shell/command_call.h"

#include <atomic>

#include "shell/fatal.h"
#include "shell/shell.h"

namespace kivo {

// The responder runs at most once per State: either from answer or from the destructor.
struct CommandCall::State {
  explicit State(AppHandle handle) : app(std::move(handle)) {}

  AppHandle app;
  std::string command;
  nlohmann::json args;
  std::string window_label;
  std::string page_url;
  DocumentId document = 0;
  Responder responder;
  std::atomic<bool> answered{false};

  void answer(Reply reply) {
    // exchange sets the flag and returns its old value in one step, so two threads answering at
    // once cannot both get past it; the second one aborts.
    if (answered.exchange(true)) fatal("command " + command + " was answered twice");
    responder(std::move(reply));
  }

  // A call that every holder dropped without an answer would leave the page's promise pending
  // forever; reject it instead.
  ~State() {
    if (!answered.load()) responder(std::unexpected("Command " + command + " was not answered"));
  }
};

CommandCall::CommandCall(AppHandle app, std::string command, nlohmann::json args,
                         std::string window_label, std::string page_url, Responder responder,
                         DocumentId document)
    : state_(std::make_shared<State>(std::move(app))) {
  state_->command = std::move(command);
  state_->args = std::move(args);
  state_->window_label = std::move(window_label);
  state_->page_url = std::move(page_url);
  state_->document = document;
  state_->responder = std::move(responder);
}

void CommandCall::resolve(nlohmann::json value) const {
  state_->answer(std::move(value));
}

void CommandCall::reject(std::string text) const {
  state_->answer(std::unexpected(std::move(text)));
}

// The flag is set before the responder runs, so this can be true while the responder is still
// running.
bool CommandCall::answered() const {
  return state_->answered.load();
}

const std::string& CommandCall::command() const {
  return state_->command;
}
const nlohmann::json& CommandCall::args() const {
  return state_->args;
}
const std::string& CommandCall::window_label() const {
  return state_->window_label;
}
const std::string& CommandCall::page_url() const {
  return state_->page_url;
}
DocumentId CommandCall::document() const {
  return state_->document;
}
const AppHandle& CommandCall::app() const {
  return state_->app;
}

}  // namespace kivo
