#pragma once

// The result of an operation that gives nothing back but may fail, with the failure as a text.
// Errors are values in this code, so a Status nobody looks at is a failure nobody hears of: the
// compiler warns when one is dropped, and `(void)` marks the places where ignoring it is meant.

#include <expected>
#include <string>
#include <utility>

namespace kivo {

class [[nodiscard]] Status : public std::expected<void, std::string> {
 public:
  using std::expected<void, std::string>::expected;
  // What expected's own operations (and_then, transform_error, ...) give back converts back.
  Status(std::expected<void, std::string> other)
      : std::expected<void, std::string>(std::move(other)) {}
};

}  // namespace kivo
