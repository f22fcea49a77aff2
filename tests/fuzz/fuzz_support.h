#pragma once

// What the fuzz targets share: a check that stops the run with a message (libFuzzer keeps the
// input that made it fail), inputs made of several parts, scratch folders and snapshots of a
// folder tree for the targets that read or write files.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::fuzz {

[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& what);

// A property of the target that must hold for every input.
#define FUZZ_CHECK(condition, what)                                             \
  do {                                                                          \
    if (!(condition)) ::kivo::fuzz::fail(__FILE__, __LINE__, #condition, what); \
  } while (false)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of an input written as texts separated by PART_SEPARATOR; missing parts are empty
// and the last part takes the rest.
inline constexpr std::string_view PART_SEPARATOR = "\n%%\n";
std::vector<std::string_view> split_parts(std::string_view input, size_t count);

// The text with every byte escaped that would not show plainly in a message.
std::string printable(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Whether the text is exactly one JSON value with nothing but blanks around it. The JSON
// library alone would also take a text after a byte-order mark, or up to a NUL byte.
bool is_one_json_value(std::string_view text);

// A new, empty folder under the temporary folder, removed with everything in it (read-only
// folders included) when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view purpose);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Removes everything inside, keeping the folder.
  void clear() const;

 private:
  std::filesystem::path path_;
};

void make_tree_removable(const std::filesystem::path& root);

bool write_file(const std::filesystem::path& path, std::string_view bytes);
std::optional<std::string> read_file(const std::filesystem::path& path);

// Everything under a folder: for each relative path, its kind, permission bits and content (the
// bytes of a file, the target of a link). Nothing is followed through a link.
struct TreeEntry {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'o' other
  mode_t mode = 0;
  std::string content;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};
using TreeSnapshot = std::map<std::string, TreeEntry>;
TreeSnapshot snapshot_tree(const std::filesystem::path& root);
// The first difference between two snapshots, for a message; empty when they are equal.
std::string tree_difference(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace kivo::fuzz
