/*
 * Weak fallback that reports no updater unless a strong definition is linked.
 */
#include "qt/updater_hook.h"

namespace kivo {

[[gnu::weak]] std::expected<std::unique_ptr<Updater>, std::string> build_qt_updater(
    const AppContext& /*context*/) {
  return std::unexpected("this shell has no updater");
}

}  // namespace kivo
