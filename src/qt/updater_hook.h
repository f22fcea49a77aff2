#pragma once

// The self-updater the Qt shell hands the update flow. This file's default has none; the updater
// module defines build_qt_updater in its own file, and that definition replaces this one when it
// is linked in.

#include <expected>
#include <memory>
#include <string>

#include "config/app_context.h"
#include "shell/updater.h"

namespace kivo {

std::expected<std::unique_ptr<Updater>, std::string> build_qt_updater(const AppContext& context);

}  // namespace kivo
