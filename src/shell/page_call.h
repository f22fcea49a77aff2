#pragma once

// The one way a page's call through the bridge is answered, in the real shell and in the test
// shells alike: the grants first, then the arguments, then the command of its name.

#include <expected>
#include <functional>
#include <string>

#include "shell/command_call.h"
#include "shell/command_table.h"

namespace kivo {

// The rejection of a call whose arguments are not one JSON value.
inline constexpr const char* ARGS_NOT_JSON_TEXT = "the arguments are not JSON";

// Gives the JSON text of a call's arguments as UTF-8, or the text to reject the call with. The
// shell hands the arguments over unread: they may be megabytes of text, and a call the grants
// refuse costs no conversion and no parse. Called at most once, before answer_page_call returns.
using PageCallArgs = std::function<std::expected<std::string, std::string>()>;

// A page's call as the shell takes it: the command's full name, the calling window's label, the
// calling page's URL as the engine reports it and the document the call came from (all from the
// page and the window, never from the message), and its arguments, not yet read.
struct PageCallRequest {
  std::string command;
  std::string window_label;
  std::string page_url;
  DocumentId document = 0;
  PageCallArgs args;
};

// Answers the call exactly once, through `responder`:
// - refused when the grants of the application's context do not let the calling page reach the
//   command ("Command <name> not allowed by ACL"), without asking for its arguments;
// - else rejected with the arguments' error, or with ARGS_NOT_JSON_TEXT when their text is not
//   one JSON value (an escaped half of a surrogate pair reads as U+FFFD: parse_page_json_value);
// - else `commands` answers it, now or later (CommandTable::answer).
void answer_page_call(const AppHandle& app, const CommandTable& commands, PageCallRequest request,
                      CommandCall::Responder responder);

}  // namespace kivo
