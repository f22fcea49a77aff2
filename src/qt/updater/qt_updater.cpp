// The self-updater module on Qt: the core's release rules, verification and installation, with
// Qt's network stack for the two requests.

#include <string_view>

#include "app/install.h"
#include "app/updater_release.h"
#include "app/updater_settings.h"
#include "qt/updater/https_get.h"
#include "qt/updater_hook.h"

namespace kivo {
namespace {

class QtUpdater final : public Updater {
 public:
  QtUpdater(UpdaterConfig config, Installation installation)
      : config_(std::move(config)), installation_(std::move(installation)) {}

  std::expected<std::optional<UpdateRelease>, std::string> check() override {
    auto body = https_get(config_.endpoint, RELEASE_DESCRIPTION_LIMITS);
    if (!body) return std::unexpected("update check failed: " + body.error());
    std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    auto release =
        parse_release_description(text, config_.running_version, current_update_target());
    if (!release) return std::unexpected("update check failed: " + release.error());
    return release;
  }

  std::expected<DownloadedArchive, std::string> download(const UpdateRelease& release) override {
    // Beside the installation, where the new folder will be unpacked: the same disk.
    auto archive = make_download_file(installation_.folder);
    if (!archive) return std::unexpected("update download failed: " + archive.error());
    auto written = https_get_to_file(release.url, RELEASE_ARCHIVE_LIMITS, archive->fd());
    if (!written) return std::unexpected("update download failed: " + written.error());
    return archive;
  }

  std::string public_key() const override { return config_.public_key; }

  std::expected<void, std::string> install(const UpdateRelease& /*release*/,
                                           const std::filesystem::path& archive) override {
    auto installed = install_update_bundle(archive, installation_);
    if (!installed) return std::unexpected("update install failed: " + installed.error());
    return {};
  }

 private:
  UpdaterConfig config_;
  Installation installation_;
};

}  // namespace

std::expected<std::unique_ptr<Updater>, std::string> build_qt_updater(const AppContext& context) {
  auto config = read_updater_config(context);
  if (!config) return std::unexpected(config.error());
  auto installation = current_installation();
  if (!installation) return std::unexpected(installation.error());
  // Each attempt starts by clearing what an attempt killed half-way left beside the installation.
  remove_stale_work(installation->folder);
  return std::make_unique<QtUpdater>(std::move(*config), std::move(*installation));
}

}  // namespace kivo
