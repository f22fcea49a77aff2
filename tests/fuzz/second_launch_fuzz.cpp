// What a second launch hands the first instance over the socket. A message that decodes,
// encoded again, decodes to the same launch; the reader, fed the bytes in any chunks, gives the
// message of the first line exactly when that line is within the limit; any launch encodes to
// one line of valid UTF-8 that decodes to the launch (its texts made valid UTF-8).
//
// Input: a first byte choosing the chunk size, then the connection's bytes.

#include "app/modules/second_launch.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  if (size == 0) return 0;
  const size_t chunk = data[0] % 16 + 1;
  const std::string_view bytes = kivo::fuzz::as_text(data + 1, size - 1);
  const size_t line_end = bytes.find('\n');
  const std::string_view line = bytes.substr(0, line_end);
  const auto decoded = kivo::decode_second_launch(line);

  if (decoded) {
    const auto encoded = kivo::encode_second_launch(*decoded);
    FUZZ_CHECK(encoded.has_value(), printable(line));
    FUZZ_CHECK(encoded->ends_with('\n') && encoded->find('\n') == encoded->size() - 1,
               printable(*encoded));
    FUZZ_CHECK(kivo::decode_second_launch(
                   std::string_view(*encoded).substr(0, encoded->size() - 1)) == decoded,
               printable(line));
  }

  kivo::SecondLaunchReader reader;
  for (size_t at = 0;
       at < bytes.size() && reader.state() == kivo::SecondLaunchReader::State::reading;
       at += chunk) {
    reader.feed(bytes.substr(at, chunk));
  }
  reader.end();
  if (line_end == std::string_view::npos) {
    FUZZ_CHECK(reader.state() == kivo::SecondLaunchReader::State::dropped, printable(bytes));
  } else {
    FUZZ_CHECK((reader.state() == kivo::SecondLaunchReader::State::done) == decoded.has_value(),
               printable(bytes));
    if (decoded) FUZZ_CHECK(reader.message() == decoded, printable(bytes));
  }

  // The bytes as the arguments and folder of a launch.
  kivo::SecondLaunch launch;
  launch.cwd = std::string(line);
  for (size_t at = 0; at < bytes.size(); at += chunk)
    launch.args.emplace_back(bytes.substr(at, chunk));
  const auto encoded = kivo::encode_second_launch(launch);
  FUZZ_CHECK(encoded.has_value(), "a short launch was refused");
  FUZZ_CHECK(kivo::fuzz::is_valid_utf8(*encoded), printable(*encoded));
  const auto again =
      kivo::decode_second_launch(std::string_view(*encoded).substr(0, encoded->size() - 1));
  FUZZ_CHECK(again.has_value() && again->args.size() == launch.args.size(), printable(*encoded));
  bool all_valid = kivo::fuzz::is_valid_utf8(launch.cwd);
  for (const std::string& arg : launch.args)
    all_valid = all_valid && kivo::fuzz::is_valid_utf8(arg);
  if (all_valid) FUZZ_CHECK(again == launch, printable(bytes));
  return 0;
}
