#pragma once

// Makes a page call as the bridge hands it to a module, and keeps the answers it gets.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_shell.h"

namespace kivo::testing {

struct TestCall {
  CommandCall call;
  std::shared_ptr<ReplyLog> replies;

  // The one answer, as "ok <json>" or "error <text>"; "none" or "twice" otherwise.
  std::string answer() const {
    if (replies->count() == 0) return "none";
    if (replies->count() > 1) return "twice";
    CommandCall::Reply reply = *replies->first();
    return reply ? "ok " + reply->dump() : "error " + reply.error();
  }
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
