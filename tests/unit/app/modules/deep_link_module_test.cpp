/*
 * Checks the deep-link module: which schemes the plugin settings name, which command-line
 * arguments count as launch URLs, and how a JSON array of URLs becomes one kivo:open script per
 * URL in a fake shell's main window.
 */
#include "app/modules/deep_link_module.h"

#include <gtest/gtest.h>

#include "app/deep_links.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

TEST(DeepLinkModule, ReadsItsSchemesFromTheSettings) {
  EXPECT_EQ(deep_link_schemes(build_app_context().settings.plugins),
            std::vector<std::string>{"kivo"});
  // Schemes are lowercased and kept in the order given.
  PluginSettings upper{{"deep-link", {{"desktop", {{"schemes", {"Kivo", "other"}}}}}}};
  EXPECT_EQ(deep_link_schemes(upper), (std::vector<std::string>{"kivo", "other"}));

  // Each of these yields nothing: no entry, no desktop object, a string instead of an array, a
  // non-string item, or an empty scheme.
  const PluginSettings unusable[] = {
      {},
      {{"deep-link", nlohmann::json::object()}},
      {{"deep-link", {{"desktop", {{"schemes", "kivo"}}}}}},
      {{"deep-link", {{"desktop", {{"schemes", {"kivo", 1}}}}}}},
      {{"deep-link", {{"desktop", {{"schemes", {""}}}}}}},
  };
  for (const PluginSettings& settings : unusable) EXPECT_FALSE(deep_link_schemes(settings));
}

TEST(DeepLinkModule, LaunchUrlsAreTheArgumentsOfItsSchemes) {
  // The first argument is skipped whatever it holds. The scheme matches regardless of case, but
  // the URL is returned as written, and the URL containing a space is dropped.
  const std::vector<std::string> args{
      "kivo://rooms/1",      "--flag",   "KIVO://Rooms/2", "/tmp/file",
      "https://example.com", "kivo:abc", "kivo://a b/c"};
  EXPECT_EQ(launch_urls_from_args(args, {"kivo"}),
            (std::vector<std::string>{"KIVO://Rooms/2", "kivo:abc"}));
  EXPECT_TRUE(launch_urls_from_args({"kivo://x"}, {"kivo"}).empty());  // the program's own slot
}

TEST(DeepLinkModule, TheEventPayloadIsWhatTheApplicationsListenerReads) {
  auto shell = testing::FakeShell::create();
  shell->add_window("main");
  const std::string payload = deep_link_event_payload({"kivo://rooms/42", "kivo://a/b"});
  EXPECT_EQ(payload, R"(["kivo://rooms/42","kivo://a/b"])");
  on_deep_link_urls(shell->handle(), payload);
  std::vector<std::string> opened;
  const std::vector<std::string> scripts = shell->window("main")->scripts;
  for (const std::string& script : scripts) {
    if (script.find("kivo:open") != std::string::npos) opened.push_back(script);
  }
  ASSERT_EQ(opened.size(), 2u);
  // Each detail is the URL without its scheme and slashes, and the scripts come in the URLs'
  // order.
  EXPECT_NE(opened[0].find("detail: \"rooms/42\""), std::string::npos);
  EXPECT_NE(opened[1].find("detail: \"a/b\""), std::string::npos);
}

}  // namespace
}  // namespace kivo
