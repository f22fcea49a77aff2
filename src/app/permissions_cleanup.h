#pragma once

#include <filesystem>

#include "shell/shell.h"

namespace kivo {

// Removes the embedded browser's stored microphone and camera permission exceptions
// ("media_stream_mic", "media_stream_camera" under /profile/content_settings/exceptions) from
// the preferences file of its default profile in the application's data folder, so that every
// start asks the user again. Silent: whatever goes wrong, the file is left as it was found and
// start-up goes on.
void clear_media_permission_exceptions(const AppHandle& app);

// The same, on a given preferences file. The file is rewritten (compact JSON, keys sorted) only
// when an exception was removed, and then through a temporary file in the same folder renamed
// over it, so a crash mid-write never leaves a truncated file behind.
void clear_media_permission_exceptions_at(const std::filesystem::path& preferences_file);

}  // namespace kivo
