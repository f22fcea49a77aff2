#pragma once

// The opener module's page commands. The URLs a page may open are limited by the opener's
// global scope in the grants; the shell's own calls of the opener do not pass through here.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kivo {

// Answers "plugin:opener|open_url" ({"url": text, "with": optional text}) and
// "plugin:opener|reveal_item_in_dir" ({"path": text}); false for any other command.
// open_url refuses a URL outside the scope with "Not allowed to open url <url>" (and
// " with <application>" when one was named), and otherwise opens it with the system's default
// application for its scheme. Both answer null, or the platform's error.
bool handle_opener_command(const CommandCall& call);

// The item a page may have revealed: its path made absolute-only and plain (no "." or ".."
// parts, no trailing "/": "/etc/passwd/" names the file /etc/passwd), and existing. Otherwise
// the error the page gets.
std::expected<std::filesystem::path, std::string> item_to_reveal(std::string_view path);

// The folder that shows an item: the one that holds it, whether the item is a file or a folder
// ("/" for "/" itself). Revealing opens this folder, never the item, so a file is never handed
// to the application that opens its type.
std::filesystem::path folder_of_item(const std::filesystem::path& item);

}  // namespace kivo
