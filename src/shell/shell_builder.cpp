/*
 * Puts a fixed prefix before the setup hook's error, then aborts.
 */
#include "shell/shell_builder.h"

#include "base/fatal.h"

namespace kivo {

void fail_setup(std::string_view error) {
  fatal("Failed to setup app: error encountered during setup hook: " + std::string(error));
}

}  // namespace kivo
