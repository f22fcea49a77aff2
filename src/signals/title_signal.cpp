#include "signals/title_signal.h"

#include <cstdint>

#include "base/text.h"

namespace kivo {

namespace {

constexpr std::string_view MARKER = "[[kivo ";
constexpr std::string_view END_MARK = "]]";

// A count is an optional single "+" and one or more ASCII digits whose value fits in 32 bits
// unsigned; leading zeros are fine. Anything else is not a count, and so not above zero.
bool is_positive_count(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return false;
  std::uint64_t count = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
    if (count > UINT32_MAX) return false;
  }
  return count > 0;
}

void apply_token(std::string_view key, std::string_view value, TitleSignal& signal) {
  if (key == "c") {
    signal.in_call = value == "1";
  } else if (key == "s") {
    signal.dot_filled = value == "1";
  } else if (key == "u") {
    signal.has_unread = is_positive_count(value);
  }
}

}  // namespace

std::optional<TitleSignal> parse_title_signal(std::string_view title) {
  const std::size_t marker = title.find(MARKER);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view body = title.substr(marker + MARKER.size());
  if (const std::size_t end = body.find(END_MARK); end != std::string_view::npos) {
    body = body.substr(0, end);
  }

  TitleSignal signal;
  std::size_t pos = 0;
  while (pos < body.size()) {
    if (const std::size_t space = white_space_length_at(body, pos)) {
      pos += space;
      continue;
    }
    std::size_t end = pos;
    while (end < body.size() && white_space_length_at(body, end) == 0) ++end;
    const std::string_view token = body.substr(pos, end - pos);
    pos = end;

    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    apply_token(token.substr(0, equals), token.substr(equals + 1), signal);
  }
  return signal;
}

}  // namespace kivo
