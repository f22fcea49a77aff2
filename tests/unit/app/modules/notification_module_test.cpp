/*
 * Drives the notification command handler through a fake shell and a fake service: each call is
 * built with make_call, passed to handle_notification_command, and read back as text. The fake
 * records every content it is asked to show, so tests check both what reached the service and what
 * the caller was answered.
 */
#include "app/modules/notification_module.h"

#include <gtest/gtest.h>

#include "support/call_helper.h"

namespace kivo {
namespace {

using testing::FakeShell;
using testing::make_call;

// The fake answers synchronously, because done runs inside show, so the call is already answered
// when the handler returns.
class FakeNotificationService : public NotificationService {
 public:
  bool available() override { return available_; }
  void show(NotificationContent content, std::function<void(Status)> done) override {
    shown_.push_back(std::move(content));
    done(outcome_);
  }

  bool available_ = true;
  // A default Status counts as success, since the first notify answers null; whatever outcome is
  // set applies to every later show.
  Status outcome_;
  std::vector<NotificationContent> shown_;
};

class NotificationModuleTest : public ::testing::Test {
 protected:
  // Every command given here must be claimed by the handler; answer() renders the result as JSON
  // text, or as "reject " followed by the message.
  std::string run(std::string command, nlohmann::json args) {
    auto call = make_call(*shell_, std::move(command), std::move(args));
    EXPECT_TRUE(handle_notification_command(call.call, service_));
    return call.answer();
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
  FakeNotificationService service_;
};

TEST_F(NotificationModuleTest, NotifyShowsTitleAndBodyAndFallsBackToTheProductName) {
  EXPECT_EQ(run("plugin:notification|notify",
                {{"options", {{"title", "Hi"}, {"body", "<b>x</b>"}, {"tag", "t"}}}}),
            "null");
  EXPECT_EQ(run("plugin:notification|notify", {{"options", {{"body", "no title"}}}}), "null");
  // A null title counts as a missing one and falls back to the product name, with an empty body.
  EXPECT_EQ(run("plugin:notification|notify", {{"options", {{"title", nullptr}}}}), "null");
  ASSERT_EQ(service_.shown_.size(), 3u);
  EXPECT_EQ(service_.shown_[0].title, "Hi");
  EXPECT_EQ(service_.shown_[0].body, "<b>x</b>");  // escaping is the service's, for its markup
  EXPECT_EQ(service_.shown_[1].title, "Kivo");
  EXPECT_EQ(service_.shown_[1].body, "no title");
  EXPECT_EQ(service_.shown_[2].title, "Kivo");
  EXPECT_EQ(service_.shown_[2].body, "");

  service_.outcome_ = std::unexpected("the service is gone");
  EXPECT_EQ(run("plugin:notification|notify", {{"options", {{"title", "x"}}}}),
            "reject the service is gone");
}

TEST_F(NotificationModuleTest, NotifyRejectsArgumentsItCannotRead) {
  const nlohmann::json bad[] = {
      nlohmann::json::object(),
      {{"options", "Hi"}},
      {{"options", {{"title", 5}}}},
      {{"options", {{"title", "x"}, {"body", {1, 2}}}}},
  };
  // Each shape fails while reading `options`: it is missing, is not an object, has a non-string
  // title, or has a non-string body.
  for (const nlohmann::json& args : bad) {
    EXPECT_TRUE(run("plugin:notification|notify", args)
                    .starts_with("reject invalid args `options` for command "
                                 "`plugin:notification|notify`: "))
        << args;
  }
  EXPECT_TRUE(service_.shown_.empty());
}

TEST_F(NotificationModuleTest, PermissionFollowsTheServicesAvailability) {
  EXPECT_EQ(run("plugin:notification|is_permission_granted", {}), "true");
  EXPECT_EQ(run("plugin:notification|request_permission", {}), "\"granted\"");
  service_.available_ = false;
  EXPECT_EQ(run("plugin:notification|is_permission_granted", {}), "false");
  EXPECT_EQ(run("plugin:notification|request_permission", {}), "\"denied\"");
}

TEST_F(NotificationModuleTest, OtherCommandsAreLeftAlone) {
  // Matching is exact and case-sensitive, so a different case, another plugin's prefix or a bare
  // name is not claimed.
  for (std::string command : {"plugin:notification|cancel", "plugin:notification|Notify",
                              "plugin:opener|notify", "notify"}) {
    auto call = make_call(*shell_, command, {});
    EXPECT_FALSE(handle_notification_command(call.call, service_)) << command;
    call.call.resolve(nullptr);  // answered here so the dropped call does not reject itself
  }
}

// Only &, < and > are replaced; quotes, apostrophes and non-ASCII text pass through, and an
// existing entity is escaped again.
TEST(NotificationMarkup, EscapesWhatTheServiceWouldReadAsMarkup) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"fish & chips", "fish &amp; chips"},
      {"&amp;", "&amp;amp;"},
      {"\"quotes\" and 'apostrophes' ü", "\"quotes\" and 'apostrophes' ü"},
      {"", ""},
  };
  for (auto [text, escaped] : cases) EXPECT_EQ(escape_notification_markup(text), escaped) << text;
}

}  // namespace
}  // namespace kivo
