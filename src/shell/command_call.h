#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace kivo {

class AppHandle;

// One document a window shows: each page load gives the window's page a new one. The shell
// numbers them per window and never reuses a number within a window; 0 names none.
using DocumentId = uint64_t;

// One call a page made through the bridge: the command's name, its JSON arguments, the label of
// the calling window, the URL of the calling page and the document it came from (all taken by the
// shell from the page itself).
//
// A call is answered exactly once: resolved with a JSON value or rejected with a text. Copies
// share the answer, so a call can move to a worker and be answered there. Answering twice is a
// programming error and aborts.
class CommandCall {
 public:
  using Reply = std::expected<nlohmann::json, std::string>;
  using Responder = std::function<void(Reply)>;

  CommandCall(AppHandle app, std::string command, nlohmann::json args, std::string window_label,
              std::string page_url, Responder responder, DocumentId document = 0);

  const std::string& command() const;
  const nlohmann::json& args() const;
  const std::string& window_label() const;
  const std::string& page_url() const;
  DocumentId document() const;
  const AppHandle& app() const;

  void resolve(nlohmann::json value) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kivo
