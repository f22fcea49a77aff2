#pragma once

// The self-updater the Qt shell hands the update flow; the updater module defines it
// (qt/updater/qt_updater.cpp).

#include <expected>
#include <memory>
#include <string>

#include "config/app_context.h"
#include "shell/updater.h"

namespace kivo {

std::expected<std::unique_ptr<Updater>, std::string> build_qt_updater(const AppContext& context);

}  // namespace kivo
