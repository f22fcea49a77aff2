#pragma once

// Whole files: reading one without trusting what stands at its path.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kivo
