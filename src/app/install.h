#pragma once

// Installing a verified release. The archive is unpacked into a new folder beside the installed
// one and then swapped in with renames, so that a failure at any point leaves the running
// installation as it was.
//
// On Linux the archive is a .tar.gz of the installed folder's content (the folder that holds the
// executable). On macOS it is an .app.tar.gz holding one .app bundle, which replaces the running
// bundle; that form compiles only on macOS.
//
// What an attempt makes beside the installation (the downloaded archive, the new folder) is named
// ".NAME.PURPOSE-XXXXXX" and stays locked while the attempt works in it, so that the clean-up at
// the start of a later attempt removes only what an attempt killed half-way left behind.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/status.h"
#include "shell/updater.h"

namespace kivo {

// The installation the running program belongs to (the program's folder on Linux, the .app
// bundle on macOS) and the program's path inside it.
struct Installation {
  std::filesystem::path folder;
  std::filesystem::path program;  // relative to `folder`
};

// Replaces the installation with the content of the archive file, once that content holds the
// program at the running one's path.
Status install_update_bundle(const std::filesystem::path& archive,
                             const Installation& installation);

// Found from the running program's path.
std::expected<Installation, std::string> current_installation();

// A new, locked file beside the installation to download the archive into.
std::expected<DownloadedArchive, std::string> make_download_file(
    const std::filesystem::path& installed);

// Removes what earlier attempts left beside the installation: their downloads and new folders,
// unless an attempt still holds them.
void remove_stale_work(const std::filesystem::path& installed);

// The steps, exposed for tests.

// Whether the archive may hold symbolic links, and where they may point. A macOS bundle has them
// by design (a framework's Versions/Current -> A) and they must stay inside the bundle, the
// archive's top folder; the Linux release has none.
enum class ArchiveLinks { refused, inside_top_folder };

// Unpacks a .tar.gz into the existing, empty folder `destination`: folders and regular files with
// their permission bits, and, when `links` allows, symbolic links whose target is relative and
// stays inside the archive's top folder. An absolute path, a ".." component, a path that passes
// through a link, the same path twice, any other link or kind of entry is refused, as is an archive
// that holds no file. `destination` ends with the mode of the archive's root entry ("./"), or
// `destination_mode` when the archive has none.
Status unpack_archive(const std::filesystem::path& archive,
                      const std::filesystem::path& destination, mode_t destination_mode,
                      ArchiveLinks links);

// Succeeds when `folder/program` is an executable regular file reached through folders only.
Status check_program(const std::filesystem::path& folder, const std::filesystem::path& program);

// A new, empty folder beside `installed` (same parent, so a rename can move it in place).
std::expected<std::filesystem::path, std::string> make_sibling_folder(
    const std::filesystem::path& installed, std::string_view purpose);

// Opens and locks a file or folder an attempt works in; the lock lasts as long as the descriptor
// returned. An error when it cannot be opened or another attempt holds it.
std::expected<FileDescriptor, std::string> lock_work_item(const std::filesystem::path& path);

// Puts `staged` in the place of `installed` and removes the old installation. On failure both
// stay where they were.
Status swap_in(const std::filesystem::path& staged, const std::filesystem::path& installed);

// The two-rename form of swap_in for file systems that cannot exchange two names at once.
Status swap_in_by_renames(const std::filesystem::path& staged,
                          const std::filesystem::path& installed);

// Removes a folder tree, read-only folders included; errors are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace kivo
