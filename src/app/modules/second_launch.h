#pragma once

// What a second launch of the application hands the running first instance over the
// single-instance socket: its command-line arguments and its working directory, as one line of
// JSON. The first instance reads at most SECOND_LAUNCH_MESSAGE_MAX bytes from a connection and
// drops anything that is not exactly such a message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

struct SecondLaunch {
  std::vector<std::string> args;  // as the process got them, the program's own path first
  std::string cwd;
  friend bool operator==(const SecondLaunch&, const SecondLaunch&) = default;
};

// The largest message, line end included. Far above any real command line, small enough that a
// stray writer cannot make the first instance hold on to much memory.
inline constexpr size_t SECOND_LAUNCH_MESSAGE_MAX = 256 * 1024;

// {"args":[...],"cwd":"..."} followed by a line feed. Bytes that are not UTF-8 are replaced.
// None when the message would exceed SECOND_LAUNCH_MESSAGE_MAX.
std::optional<std::string> encode_second_launch(const SecondLaunch& launch);

// One message without its line end. None unless it is a JSON object whose "args" is an array of
// texts and whose "cwd" is a text; other members are ignored.
std::optional<SecondLaunch> decode_second_launch(std::string_view line);

// The receiving end of one connection: collects bytes until the first line end, then decodes.
// A connection that sends more than the limit before its line end, or ends without one, yields
// nothing.
class SecondLaunchReader {
 public:
  enum class State { reading, done, dropped };

  // Takes the next bytes of the connection; returns the state after them. Bytes after the line
  // end are ignored.
  State feed(std::string_view bytes);
  // The peer closed the connection.
  State end();

  State state() const { return state_; }
  // The message once the state is `done`.
  const std::optional<SecondLaunch>& message() const { return message_; }

 private:
  State state_ = State::reading;
  std::string buffer_;
  std::optional<SecondLaunch> message_;
};

}  // namespace kivo
