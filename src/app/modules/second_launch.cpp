/*
 * Encodes a second launch as one compact JSON line and decodes such a line back;
 * SecondLaunchReader assembles that line from a connection's chunks. The reader's state leaves
 * reading exactly once, for done or dropped, and then stays put. Its buffer is emptied on every
 * exit from reading, so a finished reader holds only the decoded message.
 */
#include "app/modules/second_launch.h"

#include <nlohmann/json.hpp>

namespace kivo {

using nlohmann::json;

std::optional<std::string> encode_second_launch(const SecondLaunch& launch) {
  json message = {{"args", launch.args}, {"cwd", launch.cwd}};
  // Indent -1 gives the compact form; the replace handler swaps invalid UTF-8 bytes instead of
  // throwing.
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  text += '\n';  // the compact form holds no raw line feed, so this one ends the message
  // Checked after the line feed is appended, so the limit counts it, as the reader does.
  if (text.size() > SECOND_LAUNCH_MESSAGE_MAX) return std::nullopt;
  return text;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view line) {
  json message = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;  // also the discarded value of a parse error
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array()) return std::nullopt;
  if (cwd == message.end() || !cwd->is_string()) return std::nullopt;
  SecondLaunch launch;
  launch.args.reserve(args->size());
  for (const json& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  return launch;
}

SecondLaunchReader::State SecondLaunchReader::feed(std::string_view bytes) {
  if (state_ != State::reading) return state_;
  size_t line_end = bytes.find('\n');
  // Only bytes up to the first line feed are kept; feeding "{...}\nxyz" keeps "{...}" and ignores
  // "xyz".
  std::string_view part = line_end == std::string_view::npos ? bytes : bytes.substr(0, line_end);
  // The limit counts the line end too.
  if (buffer_.size() + part.size() + 1 > SECOND_LAUNCH_MESSAGE_MAX) {
    // With 262143 bytes buffered, the line feed still fits (262143 + 0 + 1 = 262144, the limit),
    // but one more message byte drops the connection.
    buffer_.clear();
    return state_ = State::dropped;
  }
  buffer_.append(part);
  if (line_end == std::string_view::npos) return state_;
  message_ = decode_second_launch(buffer_);
  buffer_.clear();
  return state_ = message_ ? State::done : State::dropped;
}

SecondLaunchReader::State SecondLaunchReader::end() {
  // A peer that closes before its line feed is dropped; a finished reader keeps its state.
  if (state_ == State::reading) {
    buffer_.clear();
    state_ = State::dropped;
  }
  return state_;
}

}  // namespace kivo
