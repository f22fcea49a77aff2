#pragma once

// Reading the launchers' small text files without trusting them: the scan runs on a background
// thread every minute and must neither block nor balloon on whatever it finds under HOME.

#include <cstddef>
#include <optional>
#include <string>

namespace kivo {

// Larger than any library list or manifest the launchers write by several orders of magnitude.
inline constexpr size_t MAX_LAUNCHER_FILE_BYTES = size_t{16} << 20;

// The whole file as UTF-8 text, or nullopt when it cannot be opened or read, is not a regular
// file (a folder, a FIFO or a device would block or never end), is larger than max_bytes, or is
// not valid UTF-8.
std::optional<std::string> read_text_file(const std::string& path,
                                          size_t max_bytes = MAX_LAUNCHER_FILE_BYTES);

// The same for the entry `name` of an open folder. When the folder's listing already said the
// entry is a regular file (not a link), the type is not asked again; should something else have
// taken its place since, it is still read without blocking and no further than max_bytes.
std::optional<std::string> read_text_file_at(int dir_fd, const char* name, bool listed_as_regular,
                                             size_t max_bytes = MAX_LAUNCHER_FILE_BYTES);

}  // namespace kivo
