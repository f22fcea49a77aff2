#pragma once

// The opener module's page commands. The URLs a page may open are limited by the opener's
// global scope in the grants; the shell's own calls of the opener do not pass through here.

#include "shell/shell.h"

namespace kivo {

// Answers "plugin:opener|open_url" ({"url": text, "with": optional text}) and
// "plugin:opener|reveal_item_in_dir" ({"path": text}); false for any other command.
// open_url refuses a URL outside the scope with "Not allowed to open url <url>" (and
// " with <application>" when one was named), and otherwise opens it with the system's default
// application for its scheme. Both answer null, or the platform's error.
bool handle_opener_command(const CommandCall& call);

}  // namespace kivo
