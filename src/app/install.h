#pragma once

// Installing a verified release. The archive is unpacked into a new folder beside the installed
// one and then swapped in with renames, so that a failure at any point leaves the running
// installation as it was.
//
// On Linux the archive is a .tar.gz of the installed folder's content (the folder that holds the
// executable). On macOS it is an .app.tar.gz holding one .app bundle, which replaces the running
// bundle; that form compiles only on macOS.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace kivo {

// Replaces the installation at `installed` (the program's folder on Linux, the .app bundle on
// macOS) with the archive's content.
std::expected<void, std::string> install_update_bundle(std::span<const uint8_t> archive,
                                                       const std::filesystem::path& installed);

// The installation the running program belongs to, found from its executable's path.
std::expected<std::filesystem::path, std::string> current_installation();

// The steps, exposed for tests.

// Unpacks a .tar.gz into the existing, empty folder `destination`: regular files and folders
// only, with their permission bits. An absolute path, a ".." component, a link or any other kind
// of entry is refused, as is an archive that holds no file. `destination` ends with the mode of
// the archive's root entry ("./"), or `destination_mode` when the archive has none.
std::expected<void, std::string> unpack_archive(std::span<const uint8_t> archive,
                                                const std::filesystem::path& destination,
                                                mode_t destination_mode);

// A new, empty folder beside `installed` (same parent, so a rename can move it in place).
std::expected<std::filesystem::path, std::string> make_sibling_folder(
    const std::filesystem::path& installed, std::string_view purpose);

// Puts `staged` in the place of `installed` and removes the old installation. On failure both
// stay where they were.
std::expected<void, std::string> swap_in(const std::filesystem::path& staged,
                                         const std::filesystem::path& installed);

// The two-rename form of swap_in for file systems that cannot exchange two names at once.
std::expected<void, std::string> swap_in_by_renames(const std::filesystem::path& staged,
                                                    const std::filesystem::path& installed);

// Removes a folder tree, read-only folders included; errors are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace kivo
