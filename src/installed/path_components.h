#pragma once

// Paths taken apart the way the game scan compares library folders and the game detection reads
// install folders: by component, so "/a//b/" and "/a/b" are the same path.

#include <string_view>
#include <vector>

namespace kivo {

// The components of a path, in order. An absolute path begins with the root, written "/"; every
// name between separators follows; empty names (repeated or trailing separators) and "." inside
// the path are skipped. A "." that begins a relative path, and every "..", are kept as written.
// The views point into the path.
std::vector<std::string_view> path_components(std::string_view path);

// Orders component lists (from path_components) the way compare_paths orders their paths.
int compare_components(const std::vector<std::string_view>& a,
                       const std::vector<std::string_view>& b);

// Orders paths component by component: the root before any name, names byte by byte, and a path
// that is a leading part of another first. Returns <0, 0 or >0.
int compare_paths(std::string_view a, std::string_view b);

}  // namespace kivo
