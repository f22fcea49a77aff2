#pragma once

// Downloads of the main page: each is saved directly in the user's Downloads folder under a name
// that is still free there, and shown in the file manager once it has finished. Nothing already in
// that folder is ever replaced, not even a file the user saves at a download's name while it runs.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "shell/shell.h"

namespace kivo {

// The name a download is saved under when the proposal gives none that is usable.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "kivo-download";

// The download handler of the main window; always returns true. A requested download gets its
// destination in the Downloads folder, held with an empty file, and a private file beside it to be
// written to (the proposal stays when that folder is unknown). A finished, successful one is moved
// from its private file to the destination while that is still the empty file held for it, or else
// to the next free name, and revealed in the file manager; one that failed leaves neither file.
bool handle_download_event(const AppHandle& app, DownloadEvent& event);

// Gives the file at `from` the name `to` in one step, only while nothing is at `to` (a dangling
// link counts): never replaces. `std::errc::file_exists` when `to` is taken; both files stay then.
std::error_code move_without_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

}  // namespace kivo
