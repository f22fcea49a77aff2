/*
 * Exercises the access checks that decide whether a page's command call is refused, handed to the
 * application's own handler, or handed to a module. check_page_call takes the command key, the
 * window and webview labels and the page URL, and consults the grants built into the app context;
 * is_local_page and check_open_url_scope are probed directly. The fixture's judge helper reduces
 * each decision to one word and checks that every refusal carries the ACL message. Some tests copy
 * the grants or build small tables to reach cases the shipped table does not contain.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/access.h"
#include "config/app_context.h"
#include "config/build_config.h"

namespace kivo {
namespace {

const std::string ORIGIN(build::SERVICE_ORIGIN);
const std::string LOCAL_PAGE = ORIGIN + "/app";
const std::string WWW_PAGE = "https://" + std::string(build::SERVICE_WWW_HOST) + "/app?x=1#top";
const std::string OTHER_PAGE = "https://accounts.google.com/signin";
// A host under the service host other than the www host, which the grants treat like any foreign
// page.
const std::string OTHER_SUBDOMAIN_PAGE = "https://cdn." + std::string(build::SERVICE_HOST) + "/";

class GrantAccessTest : public ::testing::Test {
 protected:
  // "refused", "application" or "module".
  std::string judge(std::string_view command, std::string_view window, std::string_view page,
                    std::string_view webview = {}) const {
    // With no webview label given, the window label stands in for it, as for a window with a
    // single webview.
    AccessDecision decision =
        check_page_call(context_, {.command = command,
                                   .window_label = window,
                                   .webview_label = webview.empty() ? window : webview,
                                   .page_url = page});
    if (const auto* refused = std::get_if<access::Refused>(&decision)) {
      // Every refusal must carry this exact text built from the command key, so a refusal with any
      // other wording fails even when the verdict is right.
      EXPECT_EQ(refused->text, "Command " + std::string(command) + " not allowed by ACL");
      return "refused";
    }
    // Any decision that is neither a refusal nor for the application counts as a module call.
    if (std::holds_alternative<access::ToApplication>(decision)) return "application";
    return "module";
  }

  // Built once per test from the shipped configuration; it is const, so tests that need changes
  // work on a copy of its grants.
  const AppContext context_ = build_app_context();
};

// Every window against every kind of page and every kind of command.
TEST_F(GrantAccessTest, WhatAPageMayCall) {
  // Each kind names a group of grants: main_local for the main window on the app origin,
  // remote_pages for main and the two popups on the origin or the www host, both for commands
  // holding both, nobody for commands absent from the table, and application for commands without
  // the module prefix.
  enum Kind { main_local, remote_pages, both, nobody, application };
  const std::pair<const char*, Kind> commands[] = {
      {"plugin:app|version", main_local},
      {"plugin:window|title", main_local},
      {"plugin:opener|open_url", main_local},
      {"plugin:app|shell_version", main_local},
      {"plugin:notification|notify", remote_pages},
      {"plugin:window|start_dragging", remote_pages},
      {"plugin:window|is_maximized", both},
      {"plugin:window|set_size", nobody},
      {"plugin:window|show", nobody},
      {"plugin:opener|open_path", nobody},
      {"plugin:updater|check", nobody},
      {"plugin:deep-link|get_current", nobody},
      {"plugin:window-state|save_window_state", nobody},
      {"show_main_window", application},
      {"overlay_set_interactive", application},
  };
  // local covers any path on the app origin, www the www host, and other everything else,
  // including a sibling subdomain.
  enum Page { local, www, other };
  const std::pair<std::string, Page> pages[] = {
      {LOCAL_PAGE, local},
      {ORIGIN + "/overlay/call?name=x", local},
      {WWW_PAGE, www},
      {OTHER_PAGE, other},
      {OTHER_SUBDOMAIN_PAGE, other},
  };
  for (const char* window : {"main", "callpop", "msgpop", "overlay", "splash", "settings"}) {
    const bool is_main = std::string_view(window) == "main";
    const bool is_popup =
        std::string_view(window) == "callpop" || std::string_view(window) == "msgpop";
    for (const auto& [page, page_kind] : pages) {
      for (const auto& [command, kind] : commands) {
        // Worked case: window "callpop" on WWW_PAGE calling plugin:notification|notify gives
        // main_local_grant false and remote_pages_grant true, since it is a popup and the page is
        // not other, so "module" is expected; the same call from "overlay" stays "refused".
        const bool main_local_grant = is_main && page_kind == local;
        const bool remote_pages_grant = (is_main || is_popup) && page_kind != other;
        std::string expected = "refused";
        switch (kind) {
          case main_local:
            if (main_local_grant) expected = "module";
            break;
          case remote_pages:
            if (remote_pages_grant) expected = "module";
            break;
          case both:
            if (main_local_grant || remote_pages_grant) expected = "module";
            break;
          case nobody:
            break;
          case application:
            // Application commands depend only on the page being local; the window label plays no
            // part for them.
            if (page_kind == local) expected = "application";
            break;
        }
        EXPECT_EQ(judge(command, window, page), expected)
            << window << " " << page << " " << command;
      }
    }
  }
}

TEST_F(GrantAccessTest, KeysMatchExactly) {
  // The unchanged key is shown to pass first, so each refusal below comes from the altered key
  // alone.
  ASSERT_EQ(judge("plugin:window|title", "main", LOCAL_PAGE), "module");
  for (const char* command :
       {"plugin:Window|title", "plugin:window|Title", "plugin:window|title ", "plugin:window|",
        "plugin:window", "plugin:core:window|title", "plugin:window|title|x"}) {
    // Changed case, trailing space, missing or extra segments all refuse: the table is looked up
    // by the whole key exactly.
    EXPECT_EQ(judge(command, "main", LOCAL_PAGE), "refused") << command;
  }
  // Without the module prefix it is a name for the application's handler, which does not know it.
  EXPECT_EQ(judge("window|title", "main", LOCAL_PAGE), "application");
}

TEST_F(GrantAccessTest, LocalMeansSchemeHostAndPortOfTheAppUrl) {
  struct Row {
    std::string page;
    bool local;
  };
  // Scheme and host compare without regard to case and the default port 443 equals no port, while
  // http or another port makes a page foreign; text that is not a URL, the empty string included,
  // is never local.
  const Row rows[] = {
      {ORIGIN + "/anything/else?q#f", true},
      {ORIGIN, true},
      {"https://" + std::string(build::SERVICE_HOST) + ":443/app", true},
      {"HTTPS://" + std::string(build::SERVICE_HOST) + "/app", true},
      {"http://" + std::string(build::SERVICE_HOST) + "/app", false},
      {"https://" + std::string(build::SERVICE_HOST) + ":8443/app", false},
      {WWW_PAGE, false},
      {"data:text/html,<p>splash</p>", false},
      {"about:blank", false},
      {"not a url", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_local_page(context_.settings.app_url, row.page), row.local) << row.page;
  }
  // A page of the origin on another port is neither local nor accepted by the origin pattern.
  EXPECT_EQ(judge("plugin:window|close", "main",
                  "https://" + std::string(build::SERVICE_HOST) + ":8443/app"),
            "refused");
  // Text that does not parse as a URL gets no grant at all, not even through a remote pattern.
  EXPECT_EQ(judge("plugin:window|close", "main", "not a url"), "refused");
}

TEST_F(GrantAccessTest, RemotePatternsFollowTheUrlPatternRules) {
  const std::string www_host(build::SERVICE_WWW_HOST);
  struct Row {
    std::string page;
    const char* expected;
  };
  // Per these rows, remote patterns ignore user info, path, query, fragment and the default port,
  // compare hosts without regard to case, and need the whole host to match: a longer host or a URL
  // inside the path is refused.
  const Row rows[] = {
      {"https://" + www_host, "module"},
      {"https://" + www_host + ":443/a?b=c#d", "module"},
      {"https://user:secret@" + www_host + "/", "module"},
      {"https://WWW." + std::string(build::SERVICE_HOST) + "/", "module"},
      {"https://" + www_host + ":444/", "refused"},
      {"http://" + www_host + "/", "refused"},
      {"https://" + www_host + ".evil.example/", "refused"},
      {"https://evil.example/https://" + www_host + "/", "refused"},
  };
  for (const Row& row : rows) {
    // On these www pages notify reaches "main" only through the remote pattern, so the verdict
    // follows the pattern alone.
    EXPECT_EQ(judge("plugin:notification|notify", "main", row.page), row.expected) << row.page;
  }
}

TEST_F(GrantAccessTest, OnlyTheWindowsWebviewLabelCannotStandIn) {
  // The grants carry window globs only: a webview labelled "main" in another window gets nothing.
  EXPECT_EQ(judge("plugin:window|title", "overlay", LOCAL_PAGE, "main"), "refused");
  // Conversely any webview label is accepted inside the "main" window, since only the window label
  // is matched.
  EXPECT_EQ(judge("plugin:window|title", "main", LOCAL_PAGE, "webview-1"), "module");
}

TEST_F(GrantAccessTest, WebviewGlobsMatchToo) {
  // A copy, so the edits below leave the fixture's const table untouched.
  PageGrants grants = context_.grants;
  auto& grant = grants.allowed_commands.at("plugin:window|title").front();
  // With its window globs removed, the grant can match only through the webview glob added next.
  grant.windows.clear();
  grant.webviews.push_back(*compile_glob_pattern("panel-*"));
  PageCall call{.command = "plugin:window|title",
                .window_label = "main",
                .webview_label = "panel-2",
                .page_url = LOCAL_PAGE};
  // "panel-2" matches "panel-*", so the call passes although no window glob remains.
  EXPECT_TRUE(std::holds_alternative<access::ToModule>(
      check_page_call(grants, context_.settings.app_url, call)));
  call.webview_label = "main";
  // Webview "main" fails the glob and the window label no longer counts, so the same call is
  // refused.
  EXPECT_TRUE(std::holds_alternative<access::Refused>(
      check_page_call(grants, context_.settings.app_url, call)));
}

TEST_F(GrantAccessTest, OpenerUrlScope) {
  struct Row {
    std::string url;
    std::optional<std::string_view> with;
    std::optional<std::string> refusal;
  };
  const Row rows[] = {
      {"https://example.com/a?b#c", std::nullopt, std::nullopt},
      {"http://example.com", std::nullopt, std::nullopt},
      {"mailto:someone@example.com", std::nullopt, std::nullopt},
      {"tel:+4930123", std::nullopt, std::nullopt},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"ftp://example.com/f", std::nullopt, "Not allowed to open url ftp://example.com/f"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {"https:", std::nullopt, "Not allowed to open url https:"},
      {"https://example.com", "Safari", "Not allowed to open url https://example.com with Safari"},
      {"mailto:a@b.example", "Mail", "Not allowed to open url mailto:a@b.example with Mail"},
  };
  for (const Row& row : rows) {
    auto result = check_open_url_scope(context_.grants, row.url, row.with);
    if (row.refusal) {
      ASSERT_FALSE(result) << row.url;
      // error() is read only after ASSERT_FALSE has ended the row on a success.
      EXPECT_EQ(result.error(), *row.refusal);
    } else {
      EXPECT_TRUE(result) << row.url;
    }
  }
  // A popup's page never reaches the scope: the bridge refuses the command first.
  EXPECT_EQ(judge("plugin:opener|open_url", "callpop", LOCAL_PAGE), "refused");
}

TEST(GrantAccess, ARemoteCallOfAnApplicationCommandIsHeldToTheTable) {
  // A minimal table from empty permissions and sets, so the grant added below is the only one.
  auto grants =
      build_page_grants(R"({"permissions": {}, "sets": []})", "https://a.example", "www.a.example");
  ASSERT_TRUE(grants);
  // Grants an application command to a remote page, which the shipped table never does.
  grants->allowed_commands["show_main_window"].push_back(
      CommandGrant{.context = RemoteContext{*compile_url_pattern("https://b.example/*")},
                   .windows = {*compile_glob_pattern("main")},
                   .webviews = {}});
  Url app_url = *parse_url("https://a.example/app");
  PageCall call{.command = "show_main_window",
                .window_label = "main",
                .webview_label = "main",
                .page_url = "https://b.example/x"};
  // The page fits the remote pattern, so the call reaches the application although it is not
  // local.
  EXPECT_TRUE(
      std::holds_alternative<access::ToApplication>(check_page_call(*grants, app_url, call)));
  call.page_url = "https://c.example/x";
  // c.example falls outside the only grant, so the call is refused.
  EXPECT_TRUE(std::holds_alternative<access::Refused>(check_page_call(*grants, app_url, call)));
}

}  // namespace
}  // namespace kivo
