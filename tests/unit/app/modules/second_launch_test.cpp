#include "app/modules/second_launch.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using State = SecondLaunchReader::State;

TEST(SecondLaunch, RoundTripsThroughTheReaderInAnyChunking) {
  SecondLaunch launch{{"/usr/bin/kivo", "kivo://rooms/42", "a \"quoted\"\nline", "ü—✓", ""},
                      "/home/me/some dir"};
  std::optional<std::string> message = encode_second_launch(launch);
  ASSERT_TRUE(message);
  // One line: only the final line feed ends it.
  EXPECT_EQ(message->find('\n'), message->size() - 1);

  for (size_t chunk : {size_t(1), size_t(7), message->size()}) {
    SecondLaunchReader reader;
    State state = State::reading;
    for (size_t at = 0; at < message->size(); at += chunk) {
      state = reader.feed(std::string_view(*message).substr(at, chunk));
    }
    ASSERT_EQ(state, State::done) << "chunk " << chunk;
    EXPECT_EQ(reader.message(), launch);
    // Whatever follows the message is ignored, also a peer that closes afterwards.
    EXPECT_EQ(reader.feed("garbage\n"), State::done);
    EXPECT_EQ(reader.end(), State::done);
  }
}

TEST(SecondLaunch, MalformedMessagesAreDropped) {
  for (std::string_view line : {
           "",
           "not json",
           "[\"a\"]",
           "{\"args\": [\"a\"]}",
           "{\"cwd\": \"/\"}",
           "{\"args\": \"a\", \"cwd\": \"/\"}",
           "{\"args\": [\"a\", 1], \"cwd\": \"/\"}",
           "{\"args\": [], \"cwd\": null}",
           "{\"args\": [], \"cwd\": \"/\"} trailing",
       }) {
    SecondLaunchReader reader;
    EXPECT_EQ(reader.feed(std::string(line) + "\n"), State::dropped) << line;
    EXPECT_FALSE(reader.message()) << line;
  }
  // Extra members are not malformed.
  EXPECT_TRUE(decode_second_launch(R"({"args": [], "cwd": "/", "extra": 1})"));
}

TEST(SecondLaunch, AConnectionThatEndsEarlyOrSendsTooMuchYieldsNothing) {
  SecondLaunchReader cut_short;
  EXPECT_EQ(cut_short.feed(R"({"args": [], "cwd": "/"})"), State::reading);
  EXPECT_EQ(cut_short.end(), State::dropped);

  SecondLaunchReader flooded;
  const std::string block(64 * 1024, 'x');
  State state = State::reading;
  for (int i = 0; i < 8 && state == State::reading; ++i) state = flooded.feed(block);
  EXPECT_EQ(state, State::dropped);
  // Once dropped, a line end afterwards does not revive it.
  EXPECT_EQ(flooded.feed("\n"), State::dropped);
}

TEST(SecondLaunch, TheLimitHoldsOnBothEnds) {
  SecondLaunch launch{{"kivo"}, "/"};
  std::string overhead = *encode_second_launch(launch);
  // Grow one argument until the message is exactly at the limit, then one byte over it.
  launch.args[0].append(SECOND_LAUNCH_MESSAGE_MAX - overhead.size(), 'a');
  std::optional<std::string> at_limit = encode_second_launch(launch);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), SECOND_LAUNCH_MESSAGE_MAX);
  SecondLaunchReader reader;
  EXPECT_EQ(reader.feed(*at_limit), State::done);

  launch.args[0] += 'a';
  EXPECT_FALSE(encode_second_launch(launch));
}

}  // namespace
}  // namespace kivo
