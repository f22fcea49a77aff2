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

// The same, on a given preferences file. The file is rewritten only when an exception was
// removed: the two members are cut out of its text and everything else stays byte for byte.
// The new text goes to a temporary file in the same folder, renamed over the old, so a crash
// mid-write never leaves a truncated file behind. When the path is a symbolic link, the file it
// leads to is the one rewritten, and the link stays.
void clear_media_permission_exceptions_at(const std::filesystem::path& preferences_file);

}  // namespace kivo
