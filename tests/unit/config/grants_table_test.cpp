/*
 * Pins the shape of the grant table built from the shipped grants data: the number of command keys
 * and grants, keys per module, the order of grants under one key, the opener's global URL scope,
 * and the modules that receive nothing. It also feeds build_page_grants another origin and broken
 * set documents, to check that ports survive into the patterns and how errors are reported. The
 * two helpers turn a grant into comparable text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "config/app_context.h"
#include "config/build_config.h"
#include "config/grants.h"
#include "kivo/grants_data.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string ORIGIN(build::SERVICE_ORIGIN);
const std::string WWW_ORIGIN = "https://" + std::string(build::SERVICE_WWW_HOST);

// The window globs as their source text, in stored order.
std::vector<std::string> window_texts(const CommandGrant& grant) {
  std::vector<std::string> texts;
  for (const GlobPattern& glob : grant.windows) texts.push_back(glob.text());
  return texts;
}

// Local grants carry no pattern, so they print as a bare word.
std::string context_text(const CommandGrant& grant) {
  if (const auto* remote = std::get_if<RemoteContext>(&grant.context)) {
    return "remote " + remote->pattern.text();
  }
  return "local";
}

class GrantTableTest : public ::testing::Test {
 protected:
  const PageGrants grants_ = build_app_context().grants;
};

TEST_F(GrantTableTest, Counts) {
  const GrantTable& allowed = grants_.allowed_commands;
  // 117 keys hold 166 grants: 93 keys with one grant, 23 with three and 1 with four give 93 + 69 +
  // 4 = 166.
  EXPECT_EQ(allowed.size(), 117u);
  size_t total = 0;
  std::map<size_t, size_t> keys_by_grant_count;
  for (const auto& [key, list] : allowed) {
    total += list.size();
    ++keys_by_grant_count[list.size()];
    // No shipped grant names webviews, so matching runs on window globs only.
    for (const CommandGrant& grant : list) EXPECT_TRUE(grant.webviews.empty()) << key;
  }
  EXPECT_EQ(total, 166u);
  EXPECT_EQ(keys_by_grant_count, (std::map<size_t, size_t>{{1, 93}, {3, 23}, {4, 1}}));
}

TEST_F(GrantTableTest, KeysPerModule) {
  std::map<std::string, int> per_module;
  for (const auto& [key, list] : grants_.allowed_commands) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    size_t bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    // 7 is the length of "plugin:", so the text between it and the first '|' is the module name;
    // for "plugin:window|title" that is "window".
    ++per_module[key.substr(7, bar - 7)];
  }
  // These counts add up to 117, the key count checked in Counts.
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"notification", 17},
                                                    {"opener", 2},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 34}}));
}

TEST_F(GrantTableTest, GrantListsInSetAndContextOrder) {
  const auto& main_only = grants_.allowed_commands.at("plugin:window|title");
  ASSERT_EQ(main_only.size(), 1u);
  EXPECT_EQ(context_text(main_only[0]), "local");
  // A command for the main window alone holds a single local grant.
  EXPECT_THAT(window_texts(main_only[0]), ElementsAre("main"));

  const auto& shared = grants_.allowed_commands.at("plugin:notification|notify");
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(context_text(shared[0]), "local");
  // Grants under one key follow their set, then that set's contexts in order: local first, then
  // the origin pattern, then the www pattern.
  EXPECT_EQ(context_text(shared[1]), "remote " + ORIGIN + "/*");
  EXPECT_EQ(context_text(shared[2]), "remote " + WWW_ORIGIN + "/*");
  for (const CommandGrant& grant : shared) {
    EXPECT_THAT(window_texts(grant), ElementsAre("callpop", "main", "msgpop"));
  }

  const auto& both = grants_.allowed_commands.at("plugin:window|is_maximized");
  ASSERT_EQ(both.size(), 4u);
  // The four-grant key holds the main-only local grant first, then the three grants of the shared
  // set.
  EXPECT_THAT(window_texts(both[0]), ElementsAre("main"));
  EXPECT_EQ(context_text(both[1]), "local");
  EXPECT_EQ(context_text(both[3]), "remote " + WWW_ORIGIN + "/*");
}

TEST_F(GrantTableTest, OpenerGlobalScope) {
  ASSERT_EQ(grants_.global_scopes.size(), 1u);
  const ScopeLists& opener = grants_.global_scopes.at("opener");
  std::vector<std::string> allowed;
  // An entry without a pattern prints as "(none)", so it shows in the list instead of being
  // skipped.
  for (const std::optional<GlobPattern>& url : opener.allowed) {
    allowed.push_back(url ? url->text() : "(none)");
  }
  EXPECT_THAT(allowed, ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));
  EXPECT_TRUE(opener.denied.empty());
}

TEST_F(GrantTableTest, NothingOfTheUngrantedModules) {
  for (const auto& [key, list] : grants_.allowed_commands) {
    // These modules and opener's open_path belong to no set; the test fails on any key of theirs.
    EXPECT_FALSE(key.starts_with("plugin:updater|") || key.starts_with("plugin:deep-link|") ||
                 key.starts_with("plugin:window-state|") || key == "plugin:opener|open_path")
        << key;
  }
}

TEST(GrantSets, OriginsWithAPortKeepIt) {
  // The shipped data built against an origin with a port, to see that the port is kept in the
  // remote patterns.
  auto grants = build_page_grants(build::GRANTS_JSON, "https://localhost:8443", "www.localhost");
  ASSERT_TRUE(grants) << grants.error();
  const auto& list = grants->allowed_commands.at("plugin:window|close");
  // Indices 1 and 2 are the origin and www grants, after the local grant at index 0.
  const auto& origin = std::get<RemoteContext>(list[1].context).pattern;
  const auto& www = std::get<RemoteContext>(list[2].context).pattern;
  EXPECT_EQ(origin.text(), "https://localhost:8443/*");
  EXPECT_TRUE(origin.matches("https://localhost:8443/app"));
  // The same origin without the port does not match, since the port is part of the pattern.
  EXPECT_FALSE(origin.matches("https://localhost/app"));
  EXPECT_TRUE(www.matches("https://www.localhost/app"));
}

TEST(GrantSets, BrokenSetsAreErrors) {
  // Wraps one set in a document whose only permission p allows window close, so each row varies
  // just the set.
  auto with_set = [](const std::string& set) {
    return R"({"permissions": {"p": {"window": ["close"]}}, "sets": [)" + set + "]}";
  };
  struct Row {
    std::string json;
    const char* error;
  };
  const Row rows[] = {
      {"{", "not valid JSON"},
      {"[]", "no permissions or sets"},
      {with_set(R"({"windows": ["main"], "contexts": ["local"], "permissions": ["q"]})"),
       "unknown permission q"},
      {with_set(R"({"windows": ["main"], "contexts": ["everywhere"], "permissions": ["p"]})"),
       "unknown context everywhere"},
      {with_set(R"({"windows": ["[main"], "contexts": ["local"], "permissions": ["p"]})"),
       "unclosed ["},
      {with_set(
           R"j({"windows": ["main"], "contexts": ["remote:https://x/(a)"], "permissions": ["p"]})j"),
       "groups are not supported"},
      {with_set(R"({"windows": "main", "contexts": ["local"], "permissions": ["p"]})"),
       "windows must be an array"},
      {with_set(R"({"windows": ["main"], "permissions": ["p"]})"), "needs windows, contexts"},
  };
  for (const Row& row : rows) {
    auto grants = build_page_grants(row.json, "https://a.example", "www.a.example");
    ASSERT_FALSE(grants) << row.json;
    // Errors are matched by substring, so only the distinctive part of each message is fixed.
    EXPECT_THAT(grants.error(), HasSubstr(row.error)) << row.json;
  }
}

}  // namespace
}  // namespace kivo
