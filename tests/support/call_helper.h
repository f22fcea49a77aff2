#pragma once

// Page calls as the bridge hands them over, and their answers as text.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_shell.h"

namespace kivo::testing {

// The one answer a call got, as the JSON it resolved with or "reject <text>"; anything but exactly
// one answer is a fault of its own, shown as "answered <n> times".
inline std::string answer(const ReplyLog& log) {
  if (log.count() != 1) return "answered " + std::to_string(log.count()) + " times";
  CommandCall::Reply reply = *log.first();
  return reply ? reply->dump() : "reject " + reply.error();
}

// A call made directly to a module, outside the fake shell's invoke handler.
struct TestCall {
  CommandCall call;
  std::shared_ptr<ReplyLog> replies;

  std::string answer() const { return testing::answer(*replies); }
};

inline TestCall make_call(FakeShell& shell, std::string command, nlohmann::json args,
                          std::string label = "main",
                          std::string page_url = "https://kivoapp.example/app",
                          DocumentId document = 1) {
  auto replies = std::make_shared<ReplyLog>();
  CommandCall call(
      shell.handle(), std::move(command), std::move(args), std::move(label), std::move(page_url),
      [replies](CommandCall::Reply reply) {
        std::lock_guard lock(replies->mutex);
        replies->replies.push_back(std::move(reply));
      },
      document);
  return {std::move(call), std::move(replies)};
}

}  // namespace kivo::testing
