#pragma once

// Whole files: reading one without trusting what stands at its path, and replacing one so that a
// crash mid-write never leaves half a file behind.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace kivo {

inline constexpr size_t NO_FILE_SIZE_LIMIT = std::numeric_limits<size_t>::max();

// The whole file, or nullopt when it cannot be opened or read, is not a regular file (a folder, a
// FIFO or a device would block or never end), or is larger than max_bytes. Never waits on a FIFO.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     size_t max_bytes = NO_FILE_SIZE_LIMIT);

// The same for the entry `name` of an open folder. When the folder's listing already said the
// entry is a regular file (not a link), the type is not asked again; should something else have
// taken its place since, it is still read without blocking and no further than max_bytes.
std::optional<std::string> read_file_at(int dir_fd, const char* name, bool listed_as_regular,
                                        size_t max_bytes = NO_FILE_SIZE_LIMIT);

// Writes every byte, going on after a short or interrupted write. False when a write fails, with
// errno telling why.
bool write_all(int fd, std::string_view bytes);

// Replaces the file at `path` with `bytes`. They go to a new file in the same folder, hidden (its
// name begins with a dot), which is flushed to the disk and then renamed over `path`: a crash
// leaves the old file or the whole new one. The new file keeps the old one's permission bits;
// without an old file only its owner may read and write it. A link at `path` is replaced, not
// followed. On failure the old file stays as it was, the new one is removed, and the error says
// what failed.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kivo
