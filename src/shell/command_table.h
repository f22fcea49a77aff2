#pragma once

// The bridge's one table of page commands, by full name: the application's own commands and
// every module's ("plugin:<module>|<command>") are registered into it, and a call is routed by
// looking its name up.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/command_call.h"

namespace kivo {

// Answers one call, exactly once; it may hand the call on to answer it later.
using CommandHandler = std::function<void(const CommandCall&)>;

class CommandTable {
 public:
  // Registers a command. A name registered twice is a programming error and aborts: two
  // handlers for one name would leave it to the order of registration which one runs.
  void add(std::string name, CommandHandler handler);

  // Hands the call to the handler of exactly its name (byte for byte, case-sensitive) and
  // returns true; returns false without answering when no command has that name.
  bool dispatch(const CommandCall& call) const;

  // As dispatch; a call no command answers to is rejected with "Command <name> not found", or
  // for a module command that the grants let through, with the text that no module of this
  // application implements it.
  void answer(const CommandCall& call) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

}  // namespace kivo
