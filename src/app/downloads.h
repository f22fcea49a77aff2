#pragma once

// Downloads of the main page: each is saved directly in the user's Downloads folder under a name
// that is still free there, and shown in the file manager once it has finished.

#include <string_view>

#include "shell/shell.h"

namespace kivo {

// The name a download is saved under when the proposal gives none that is usable.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "kivo-download";

// The download handler of the main window; always returns true. A requested download gets its
// destination in the Downloads folder, held with an empty file until the download replaces it
// (the proposal stays when that folder is unknown); a finished, successful one with a path is
// revealed in the file manager, and one that failed lets go of the name it held.
bool handle_download_event(const AppHandle& app, DownloadEvent& event);

}  // namespace kivo
