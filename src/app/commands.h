#pragma once

#include "shell/shell.h"

namespace kivo {

// The application's own page commands. Returns false for a name it does not know.
bool dispatch_command(const CommandCall& call);

}  // namespace kivo
