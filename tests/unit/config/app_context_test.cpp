/*
 * Checks that build_app_context assembles the expected settings and package data, and that these
 * agree with the build configuration constants and with the macOS Info.plist template read from
 * the source tree. Each test builds its own context, so no state passes between tests.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "config/default_window_icon.h"
#include "kivo/build_config.h"

namespace kivo {
namespace {

TEST(AppContext, HoldsTheConfiguredSettings) {
  AppContext context = build_app_context();
  const AppSettings& settings = context.settings;
  EXPECT_EQ(settings.product_name, "Kivo");
  EXPECT_EQ(settings.version, "0.4.34");
  EXPECT_EQ(settings.identifier, build::IDENTIFIER);
  // app_url is compared through href(), its serialized text, so the expected value is the service
  // origin with "/app" appended.
  EXPECT_EQ(settings.app_url.href(), std::string(build::SERVICE_ORIGIN) + "/app");
  EXPECT_EQ(settings.icon_paths, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(settings.freeze_prototype);

  EXPECT_EQ(context.package.name, "Kivo");
  EXPECT_EQ(context.package.version.to_string(), "0.4.34");
  EXPECT_EQ(context.package.description, "Kivo desktop app");
  EXPECT_EQ(context.package.package_name, "kivo");
  EXPECT_EQ(context.package.authors, "");
}

TEST(AppContext, ProductionValuesHaveTheirFixedLengths) {
  // The fixed lengths are pinned only for the production origin; a build for any other origin
  // skips this test rather than failing it.
  if (build::SERVICE_ORIGIN != "https://kivoapp.example") {
    GTEST_SKIP() << "built for another service origin: " << build::SERVICE_ORIGIN;
  }
  AppContext context = build_app_context();
  EXPECT_EQ(context.settings.app_url.href().size(), 27u);
  EXPECT_EQ(context.settings.identifier.size(), 23u);
  // at() reports a missing updater entry by throwing, which fails the test instead of reading an
  // empty value.
  const nlohmann::json& updater = context.settings.plugins.at("updater");
  EXPECT_EQ(updater["endpoints"][0].get<std::string>().size(), 43u);
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

TEST(AppContext, ModuleSettingsHaveTheShapeTheirModulesRead) {
  AppContext context = build_app_context();
  const PluginSettings& plugins = context.settings.plugins;
  // Exactly two modules have settings; the loop below confirms that the others get none.
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["kivo"]}})");
  const nlohmann::json& updater = plugins.at("updater");
  EXPECT_EQ(updater["endpoints"],
            nlohmann::json::array({std::string(build::SERVICE_ORIGIN) + "/desktop/latest.json"}));
  EXPECT_EQ(updater["pubkey"], std::string(build::RELEASE_PUBKEY));
  EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
  // Modules without settings of their own find nothing and run with their defaults.
  for (const char* module : {"opener", "window-state", "notification", "single-instance"}) {
    EXPECT_FALSE(plugins.contains(module)) << module;
  }
}

// The macOS bundle's declarations: the system it needs, the same in the packaging values and in
// the Info.plist, and why it asks for the microphone and the camera (without these texts macOS
// ends an application that asks).
TEST(AppContext, TheBundleDeclaresTheSystemItNeedsAndWhyItUsesMicrophoneAndCamera) {
  std::ifstream file(std::string(KIVO_SOURCE_DIR) + "/src/qt/modules/Info.plist.in");
  ASSERT_TRUE(file) << "no Info.plist.in";
  std::ostringstream read;
  read << file.rdbuf();
  const std::string plist = read.str();
  auto value_of = [&plist](const std::string& key) {
    std::smatch found;
    // The key is inserted into the pattern as is, so it must be a plain name; the capture takes
    // the text up to the next '<'.
    std::regex entry("<key>" + key + "</key>\\s*<string>([^<]*)</string>");
    // A missing key yields an empty string, which then fails the comparisons below instead of
    // throwing.
    return std::regex_search(plist, found, entry) ? found[1].str() : std::string();
  };
  EXPECT_EQ(build_app_context().settings.packaging.macos_minimum_system_version, "10.15");
  EXPECT_EQ(value_of("LSMinimumSystemVersion"), "10.15");
  for (const char* key : {"NSMicrophoneUsageDescription", "NSCameraUsageDescription"}) {
    // The template is read before substitution, so the placeholder is still part of the expected
    // prefix.
    EXPECT_TRUE(value_of(key).starts_with("@KIVO_PRODUCT_NAME@ uses your ")) << key;
  }
}

TEST(AppContext, ReferencesTheDefaultWindowIcon) {
  AppContext context = build_app_context();
  // Pointer equality: the context refers to the one shared icon object instead of holding its own
  // copy.
  ASSERT_EQ(context.default_window_icon, &DEFAULT_WINDOW_ICON);
  EXPECT_EQ(DEFAULT_WINDOW_ICON.width, 32u);
  EXPECT_EQ(DEFAULT_WINDOW_ICON.height, 32u);
  // 32 × 32 pixels at four RGBA bytes each gives 4096 bytes.
  EXPECT_EQ(DEFAULT_WINDOW_ICON.rgba.size(), 4096u);
}

}  // namespace
}  // namespace kivo
