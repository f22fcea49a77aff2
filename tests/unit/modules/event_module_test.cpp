/*
 * Tests EventModule, which relays events between the application's event bus and listeners that
 * pages register in windows. The fixture opens three windows on a FakeShell and builds the module
 * with a callback that emits onto the shell's bus, so a page's emit also reaches application
 * listeners. Pages register with plugin:event|listen and receive ids counted across the whole
 * module. Deliveries arrive in a window as scripts calling window.__kivoEvent with the handler
 * number and a JSON message of event, id and payload. The tests cover target filtering, unlisten,
 * forgotten windows, and listeners tied to the document that registered them.
 */
#include "app/modules/event_module.h"

#include <gtest/gtest.h>

#include "call_helper.h"

namespace kivo {
namespace {

using testing::FakeShell;
using testing::make_call;

class EventModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts with these three windows open; forget_window and new documents then act on
    // them by label.
    for (const char* label : {"main", "callpop", "msgpop"}) shell_->add_window(label);
  }

  // label and document tell the module which window and which page made the call; document 1 is
  // each window's first page.
  std::string run(std::string command, nlohmann::json args, std::string label = "main",
                  DocumentId document = 1) {
    auto call = make_call(*shell_, std::move(command), std::move(args), std::move(label),
                          "https://kivoapp.example/app", document);
    EXPECT_TRUE(module_.handle_command(call.call));
    return call.answer();
  }

  // The scripts that reached each window's page, in order.
  std::vector<std::string> scripts(const std::string& label) {
    return shell_->window(label)->scripts;
  }

  // The exact script text the module should inject; the leading test makes a page that lacks the
  // hook ignore it.
  static std::string delivery(int handler, const std::string& message) {
    return "window.__kivoEvent && window.__kivoEvent(" + std::to_string(handler) + ", " + message +
           ")";
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
  // Page emits are handed to the shell's bus through this callback, which is how the application
  // listener in the first test hears them.
  EventModule module_{[this](const std::string& event, const std::string& payload) {
    shell_->emit_event(event, payload);
  }};
};

TEST_F(EventModuleTest, EmitReachesTheApplicationAndEveryPageListenerOfTheEvent) {
  std::vector<std::string> app_received;
  shell_->listen_event("ping",
                       [&](const std::string& payload) { app_received.push_back(payload); });
  EXPECT_EQ(run("plugin:event|listen", {{"event", "ping"}, {"handler", 7}}), "ok 1");
  // The listener is registered from callpop and is delivered there, not in msgpop, even though its
  // target names msgpop: a plain emit ignores target.
  EXPECT_EQ(run("plugin:event|listen",
                {{"event", "ping"},
                 {"handler", 8},
                 {"target", {{"kind", "Window"}, {"label", "msgpop"}}}},
                "callpop"),
            "ok 2");
  EXPECT_EQ(run("plugin:event|listen", {{"event", "other"}, {"handler", 9}}, "msgpop"), "ok 3");

  EXPECT_EQ(run("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}, "callpop"),
            "ok null");
  EXPECT_EQ(app_received, std::vector<std::string>{R"({"n":1})"});
  EXPECT_EQ(scripts("main"),
            std::vector<std::string>{delivery(7, R"({"event":"ping","id":1,"payload":{"n":1}})")});
  EXPECT_EQ(scripts("callpop"),
            std::vector<std::string>{delivery(8, R"({"event":"ping","id":2,"payload":{"n":1}})")});
  // msgpop listens only to "other", so the ping emit leaves it untouched.
  EXPECT_TRUE(scripts("msgpop").empty());

  // An application's event on the bus reaches the pages too; a payload that is not JSON arrives
  // as a text.
  shell_->emit_event("other", "not json");
  EXPECT_EQ(scripts("msgpop"), std::vector<std::string>{delivery(
                                   9, R"({"event":"other","id":3,"payload":"not json"})")});
}

TEST_F(EventModuleTest, EmitToReachesOnlyListenersOfThatTargetOrOfAnyWindow) {
  std::vector<std::string> app_received;
  shell_->listen_event("ping",
                       [&](const std::string& payload) { app_received.push_back(payload); });
  run("plugin:event|listen", {{"event", "ping"}, {"handler", 1}});  // any window
  // A target may also be given as a plain label string rather than an object with kind and label.
  run("plugin:event|listen", {{"event", "ping"}, {"handler", 2}, {"target", "callpop"}}, "callpop");
  run("plugin:event|listen", {{"event", "ping"}, {"handler", 3}, {"target", "msgpop"}}, "msgpop");

  // emit_to "callpop" reaches main's listener, which has no target, and callpop's own, but not
  // msgpop's. It also never reaches the application bus.
  EXPECT_EQ(run("plugin:event|emit_to", {{"target", "callpop"}, {"event", "ping"}}), "ok null");
  EXPECT_EQ(scripts("main").size(), 1u);
  EXPECT_EQ(scripts("callpop"),
            std::vector<std::string>{delivery(2, R"({"event":"ping","id":2,"payload":null})")});
  EXPECT_TRUE(scripts("msgpop").empty());
  EXPECT_TRUE(app_received.empty());
}

TEST_F(EventModuleTest, UnlistenAndGoneWindowsStopDeliveries) {
  run("plugin:event|listen", {{"event", "ping"}, {"handler", 1}});
  run("plugin:event|listen", {{"event", "ping"}, {"handler", 2}}, "callpop");
  // Unlisten takes the id returned by listen, here 1 for main's listener; after it and
  // forget_window the emit finds no listener anywhere.
  EXPECT_EQ(run("plugin:event|unlisten", {{"event", "ping"}, {"eventId", 1}}), "ok null");
  module_.forget_window("callpop");
  run("plugin:event|emit", {{"event", "ping"}});
  EXPECT_TRUE(scripts("main").empty());
  EXPECT_TRUE(scripts("callpop").empty());
  // The bus listener is registered once per event, however many pages listen.
  auto ops = shell_->ops();
  // Two pages listened to ping, yet the shell saw a single bus listen.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "listen ping"), 1);
}

TEST_F(EventModuleTest, AListenerLivesAndIsDeliveredOnlyInTheDocumentThatRegisteredIt) {
  const std::string link = R"(["kivo://rooms/1?invite=SECRET"])";
  run("plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 1}});
  run("plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 2}}, "callpop");

  // The main window loads another page, which defines the same hook but listens to nothing.
  module_.document_started("main", shell_->fire_new_document("main"));
  // main's first-page listener is gone once document_started reports the new page, while callpop's
  // listener still fires.
  shell_->emit_event("deep-link://new-url", link);
  EXPECT_TRUE(scripts("main").empty());
  EXPECT_EQ(scripts("callpop").size(), 1u);

  // The new page's own listener gets the event; once the window has moved on to a third page,
  // the delivery is aimed at the second and goes nowhere, even before the module hears of it.
  EXPECT_EQ(
      run("plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 3}}, "main", 2),
      "ok 3");
  shell_->emit_event("deep-link://new-url", link);
  EXPECT_EQ(
      scripts("main"),
      std::vector<std::string>{delivery(
          3,
          R"({"event":"deep-link://new-url","id":3,"payload":["kivo://rooms/1?invite=SECRET"]})")});
  // The third page is announced by the shell only, with no document_started call; the module's
  // delivery, aimed at document 2, lands nowhere. callpop reaching three scripts shows its
  // listener served all three emits.
  shell_->fire_new_document("main");
  shell_->emit_event("deep-link://new-url", link);
  EXPECT_EQ(scripts("main").size(), 1u);
  EXPECT_EQ(scripts("callpop").size(), 3u);
}

TEST_F(EventModuleTest, RejectsBadNamesAndArguments) {
  // Rejected forms: event names with a space, a quote, or none at all; a handler that is negative
  // or a string; a numeric target; unlisten without eventId; and emit_to without a target.
  const std::pair<std::string, nlohmann::json> bad[] = {
      {"plugin:event|listen", {{"event", "has space"}, {"handler", 1}}},
      {"plugin:event|listen", {{"event", ""}, {"handler", 1}}},
      {"plugin:event|listen", {{"event", "ping"}, {"handler", -1}}},
      {"plugin:event|listen", {{"event", "ping"}, {"handler", "1"}}},
      {"plugin:event|listen", {{"event", "ping"}, {"handler", 1}, {"target", 4}}},
      {"plugin:event|unlisten", {{"event", "ping"}}},
      {"plugin:event|emit", {{"event", "a'b"}}},
      {"plugin:event|emit_to", {{"event", "ping"}}},
  };
  for (const auto& [command, args] : bad) {
    EXPECT_TRUE(run(command, args).starts_with("error invalid args `")) << command << " " << args;
  }
  auto other = make_call(*shell_, "plugin:event|once", {});
  // once is not a command this module handles, so it is refused and resolved by hand.
  EXPECT_FALSE(module_.handle_command(other.call));
  other.call.resolve(nullptr);
}

}  // namespace
}  // namespace kivo
