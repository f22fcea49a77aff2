#include "app/commands.h"

namespace kivo {

bool dispatch_command(const CommandCall&) { return false; }

}  // namespace kivo
