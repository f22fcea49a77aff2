/*
 * Builds an UpdaterConfig from the "updater" entry of the plugin settings and the package version.
 * Settings that lack an endpoint or a usable minisign key are refused.
 */
#include "app/updater_settings.h"

#include "web/minisign.h"

namespace kivo {

std::expected<UpdaterConfig, std::string> read_updater_config(const AppContext& context) {
  auto settings = context.settings.plugins.find("updater");
  if (settings == context.settings.plugins.end() || !settings->second.is_object()) {
    return std::unexpected("the updater has no settings");
  }
  const nlohmann::json& updater = settings->second;
  auto endpoints = updater.find("endpoints");
  // Only the first endpoint is taken, and an array whose first element is not a string is refused
  // as a whole.
  if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty() ||
      !endpoints->front().is_string()) {
    return std::unexpected("the updater settings name no endpoint");
  }
  auto public_key = updater.find("pubkey");
  if (public_key == updater.end() || !public_key->is_string()) {
    return std::unexpected("the updater settings name no public key");
  }
  UpdaterConfig config{endpoints->front().get<std::string>(), public_key->get<std::string>(),
                       context.package.version};
  // The key is parsed only to prove it usable; the config keeps its text.
  if (auto key = parse_minisign_public_key(config.public_key); !key) {
    return std::unexpected("the updater's public key is unusable: " + key.error());
  }
  return config;
}

}  // namespace kivo
