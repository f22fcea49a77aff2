/*
 * Tests read_updater_config, which takes the update endpoint and public key from the updater entry
 * of the app context's plugin settings and pairs them with the running version. The settings that
 * build_app_context produces succeed, and each malformed or missing entry must yield an error.
 */
#include "app/updater_settings.h"

#include <gtest/gtest.h>

#include "config/build_config.h"

namespace kivo {
namespace {

TEST(UpdaterSettingsTest, ReadsTheApplicationsSettings) {
  AppContext context = build_app_context();
  auto config = read_updater_config(context);
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->endpoint, std::string(build::SERVICE_ORIGIN) + "/desktop/latest.json");
  EXPECT_EQ(config->public_key, build::RELEASE_PUBKEY);
  EXPECT_EQ(config->running_version.to_string(), build::VERSION);
}

TEST(UpdaterSettingsTest, MissingOrBrokenSettingsAreErrors) {
  const std::string key(build::RELEASE_PUBKEY);
  // Each value breaks one requirement: no object, no endpoints, an empty or non-string endpoint
  // list, no public key, or a key string that is not a usable key.
  for (const nlohmann::json& settings : {
           nlohmann::json(nullptr),
           nlohmann::json{{"pubkey", key}},
           nlohmann::json{{"endpoints", nlohmann::json::array()}, {"pubkey", key}},
           nlohmann::json{{"endpoints", {1}}, {"pubkey", key}},
           nlohmann::json{{"endpoints", {"https://kivoapp.example/desktop/latest.json"}}},
           nlohmann::json{{"endpoints", {"https://kivoapp.example/desktop/latest.json"}},
                          {"pubkey", "bm90IGEga2V5"}},
       }) {
    // Each case gets a fresh context, so only the updater entry differs from the working settings.
    AppContext context = build_app_context();
    context.settings.plugins["updater"] = settings;
    EXPECT_FALSE(read_updater_config(context).has_value()) << settings.dump();
  }
  AppContext context = build_app_context();
  // With the updater entry removed entirely, reading fails as well.
  context.settings.plugins.erase("updater");
  EXPECT_FALSE(read_updater_config(context).has_value());
}

}  // namespace
}  // namespace kivo
