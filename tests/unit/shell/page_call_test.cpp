#include "shell/page_call.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/build_config.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using nlohmann::json;
using testing::FakeShell;

const std::string LOCAL_PAGE = std::string(build::SERVICE_ORIGIN) + "/app";
const std::string WWW_PAGE = "https://" + std::string(build::SERVICE_WWW_HOST) + "/app";

// Commands that answer with what reached them.
const CommandTable& echo_commands() {
  static const CommandTable COMMANDS = [] {
    auto echo = [](const CommandCall& call) {
      call.resolve({{"args", call.args()},
                    {"window", call.window_label()},
                    {"page", call.page_url()},
                    {"document", call.document()}});
    };
    CommandTable table;
    table.add("echo", echo);
    table.add("plugin:window|title", echo);
    return table;
  }();
  return COMMANDS;
}

// What the commands above answer to a call from the main window's local page (document 7).
std::string echoed(const std::string& args) {
  return R"({"args":)" + args + R"(,"document":7,"page":")" + LOCAL_PAGE + R"(","window":"main"})";
}

// The one answer as "reject <text>" or the JSON it resolved with, and how often the arguments
// were asked for.
struct Outcome {
  std::string answer;
  int reads = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << outcome.answer << " (" << outcome.reads << " reads)";
}

Outcome answer(FakeShell& shell, std::string command, std::string label, std::string page,
               std::expected<std::string, std::string> args) {
  Outcome outcome;
  int answers = 0;
  answer_page_call(shell.handle(), echo_commands(),
                   PageCallRequest{.command = std::move(command),
                                   .window_label = std::move(label),
                                   .page_url = std::move(page),
                                   .document = 7,
                                   .args =
                                       [&]() {
                                         ++outcome.reads;
                                         return args;
                                       }},
                   [&](CommandCall::Reply reply) {
                     ++answers;
                     outcome.answer = reply ? reply->dump() : "reject " + reply.error();
                   });
  EXPECT_EQ(answers, 1);
  return outcome;
}

// The grants are asked before anything else: a call they refuse never has its arguments read,
// however large or broken they are.
TEST(PageCall, GrantsFirstThenTheArgumentsThenTheCommand) {
  auto shell = FakeShell::create();
  const std::string refused = "reject Command echo not allowed by ACL";
  const struct {
    std::string command;
    std::string label;
    std::string page;
    std::expected<std::string, std::string> args;
    Outcome outcome;
  } cases[] = {
      {"echo", "main", LOCAL_PAGE, R"({"a":[1]})", {echoed(R"({"a":[1]})"), 1}},
      {"plugin:window|title", "main", LOCAL_PAGE, "{}", {echoed("{}"), 1}},
      {"echo", "main", WWW_PAGE, R"({"a":[1]})", {refused, 0}},
      {"echo", "main", WWW_PAGE, "not JSON", {refused, 0}},
      {"echo", "main", WWW_PAGE, std::unexpected("too large"), {refused, 0}},
      {"plugin:shell|execute",
       "main",
       LOCAL_PAGE,
       "{",
       {"reject Command plugin:shell|execute not allowed by ACL", 0}},
      {"plugin:window|title",
       "callpop",
       LOCAL_PAGE,
       "[",
       {"reject Command plugin:window|title not allowed by ACL", 0}},
      {"echo", "main", LOCAL_PAGE, "not JSON", {"reject the arguments are not JSON", 1}},
      {"echo", "main", LOCAL_PAGE, std::unexpected("too large"), {"reject too large", 1}},
      {"nothing", "main", LOCAL_PAGE, "{}", {"reject Command nothing not found", 1}},
      // A text a page cut inside an emoji: the half left over reads as U+FFFD.
      {"echo",
       "main",
       LOCAL_PAGE,
       R"({"a":"cut \ud83d"})",
       {echoed("{\"a\":\"cut \xEF\xBF\xBD\"}"), 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.label + " at " + c.page);
    EXPECT_EQ(answer(*shell, c.command, c.label, c.page, c.args), c.outcome);
  }
}

}  // namespace
}  // namespace kivo
