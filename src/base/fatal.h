#pragma once

#include <string_view>

namespace kivo {

// A broken invariant, or a value that must be present and is not: the message goes to standard
// error and the whole process aborts at once, from whichever thread.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kivo
