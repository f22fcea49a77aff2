#pragma once

#include "shell/shell_builder.h"

namespace kivo {

// The program's entry: configures the shell, builds the context on a thread with an 8 MiB stack,
// builds the application and runs its event loop. Returns the loop's exit code.
int run(ShellBuilder& builder);

}  // namespace kivo
