#include "app/deep_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_shell.h"

namespace kivo {
namespace {

TEST(DeepLinkPath, AcceptsOnlyAShortSafePathAfterTheScheme) {
  const std::string path79(79, 'a');
  const std::string path80(80, 'a');
  struct Case {
    std::string link;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"kivo://abc/def", "abc/def"},
      {"kivo:///abc/def/", "abc/def"},
      {"kivo://abc/def//", "abc/def"},
      {"kivo://a//b", "a//b"},
      {"KIVO://Room-7", "Room-7"},       // the parser lowers the scheme only
      {"kivo://a/./b/../c_d", "a/c_d"},  // dot segments are resolved first
      {"kivo://" + path79, path79},
      {"kivo:///" + path79 + "/", path79},  // trimming comes before the length check
      {"kivo://" + path80, std::nullopt},
      {"kivo://", std::nullopt},
      {"kivo:///", std::nullopt},
      {"kivo:////", std::nullopt},
      {"kivo://abc/def?x=1", std::nullopt},
      {"kivo://abc#top", std::nullopt},
      {"kivo://user@abc", std::nullopt},
      {"kivo://a%20b", std::nullopt},
      {"kivo://a/b c", std::nullopt},  // the blank is percent-encoded in the path
      {"kivo://a.b", std::nullopt},
      {"kivo://host:8080/x", std::nullopt},
      {"kivo://caf\xC3\xA9", std::nullopt},
      {"kivo:abc", std::nullopt},
      {"https://abc/def", std::nullopt},
      {"kivo://a b/c", std::nullopt},  // not a URL at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deep_link_path(c.link), c.path) << c.link;
  }
}

class DeepLinkEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_process_statics();
    shell_->add_window("main");
    shell_->clear_log();
  }

  // What the page sees: the main window being shown and the events dispatched in it.
  std::vector<std::string> page_ops() const {
    std::vector<std::string> seen;
    for (const std::string& op : shell_->ops()) {
      if (op == "show main" || op.starts_with("eval main window.dispatchEvent")) {
        seen.push_back(op);
      }
    }
    return seen;
  }

  static std::string open_event(std::string_view path) {
    return "eval main window.dispatchEvent(new CustomEvent('kivo:open', { detail: \"" +
           std::string(path) + "\" }))";
  }

  std::shared_ptr<testing::FakeShell> shell_ = testing::FakeShell::create();
};

TEST_F(DeepLinkEvents, EachAcceptedLinkShowsTheWindowThenOpensThePathInOrder) {
  on_deep_link_urls(shell_->handle(),
                    " [ \"kivo://rooms/42\",\t\"kivo://a%20b\",\n\"KIVO://Room-7\" ]\r\n");
  EXPECT_EQ(page_ops(), (std::vector<std::string>{"show main", open_event("rooms/42"), "show main",
                                                  open_event("Room-7")}));
  // show_main_window does the rest of bringing the window forward.
  std::vector<std::string> ops = shell_->ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "focus main"), ops.end());
}

TEST_F(DeepLinkEvents, AnyMalformedPartDropsTheWholeEvent) {
  const std::vector<std::string> payloads = {
      "",
      "not json",
      "\"kivo://abc\"",  // a string, not an array
      "{\"url\": \"kivo://abc\"}",
      "[\"kivo://abc\", 7]",                 // an element that is not a string
      "[\"kivo://abc\", \"kivo://a b/c\"]",  // a text that is not a URL
      "[\"kivo://abc\", \"no scheme\"]",
      "[\"kivo://abc\"] x",                   // text after the array
      std::string("[\"kivo://abc\"]\0", 15),  // a NUL byte is no end of the text
      std::string("[\"kivo://abc\"]\0[\"kivo://def\"]", 29),
      "[\"kivo://abc\"",
      "\xEF\xBB\xBF[\"kivo://abc\"]",  // a byte-order mark is not JSON
      "[]",
  };
  for (const std::string& payload : payloads) {
    on_deep_link_urls(shell_->handle(), payload);
    EXPECT_EQ(shell_->ops(), std::vector<std::string>{}) << payload;
    shell_->clear_log();
  }
}

TEST_F(DeepLinkEvents, WithoutAMainWindowNoScriptIsSent) {
  std::shared_ptr<testing::FakeShell> bare = testing::FakeShell::create();
  on_deep_link_urls(bare->handle(), "[\"kivo://abc\"]");
  for (const std::string& op : bare->ops()) EXPECT_FALSE(op.starts_with("eval main")) << op;
}

}  // namespace
}  // namespace kivo
