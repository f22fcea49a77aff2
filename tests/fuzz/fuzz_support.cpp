/*
 * Helpers shared by the fuzz targets: reporting a failed property, splitting and escaping inputs,
 * checking UTF-8 and JSON, and handling scratch folders. A ScratchDir makes a unique folder, in
 * memory-backed storage when it can. Its clear() empties the folder between inputs, and
 * make_tree_removable first opens up permissions so removal reaches everything. snapshot_tree
 * records each entry's kind, mode and content, so tree_difference can name the first path that is
 * gone, changed or new between two snapshots.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace kivo::fuzz {

// Aborting makes the fuzzer keep the input as a crash; stderr is flushed first so the report comes
// out before the process dies.
void fail(const char* file, int line, const char* condition, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: property failed: %s\n  %s\n", file, line, condition, what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Cuts at no more than count-1 separators, and the last part keeps the rest, separators and all.
// With too few separators, resize pads with empty parts: count 3 on "a<sep>b" gives "a", "b", "".
std::vector<std::string_view> split_parts(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t at = input.find(PART_SEPARATOR);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + PART_SEPARATOR.size());
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

// A backslash is escaped too, so a literal "\x41" in the input cannot be mistaken for an escape;
// byte 0x0A becomes "\x0A".
std::string printable(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Lead bytes C0, C1 and F5 to FF are refused. After E0 and F0 the first continuation byte is
// narrowed to reject overlong forms, ED stops surrogates, and F4 stops values above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (size_t k = 1; k <= length; ++k) {
      // A sequence cut off by the end of the text is ill-formed.
      if (i + k >= text.size()) return false;
      const auto next = static_cast<unsigned char>(text[i + k]);
      const unsigned lo = k == 1 ? low : 0x80;
      const unsigned hi = k == 1 ? high : 0xBF;
      if (next < lo || next > hi) return false;
    }
    i += length + 1;
  }
  return true;
}

namespace {

// Memory-backed when the machine has it: the targets that write files would otherwise spend
// most of their time waiting for the disk to confirm writes that are thrown away.
std::filesystem::path scratch_parent() {
  // Write and search permission are both needed to create entries inside it.
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

// A leading byte-order mark or any NUL byte makes the text not one JSON value, whatever the parser
// would accept.
bool is_one_json_value(std::string_view text) {
  return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos &&
         nlohmann::json::accept(text);
}

ScratchDir::ScratchDir(std::string_view purpose) {
  std::string pattern =
      (scratch_parent() / ("kivo-fuzz-" + std::string(purpose) + "-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then names the created
  // folder.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Permissions are opened first because remove_all cannot empty a folder without write or search
  // permission; failures are ignored through ec.
  make_tree_removable(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::clear() const {
  make_tree_removable(path_);
  std::error_code ec;
  // Only the children go; the folder itself and its path stay for the next input.
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

void make_tree_removable(const std::filesystem::path& root) {
  // Folders without write or search permission keep their content; open them up first, from
  // the top, since a folder without search permission hides what is below it.
  std::vector<std::filesystem::path> pending{root};
  while (!pending.empty()) {
    const std::filesystem::path folder = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    // lstat does not follow a link, so a link to a folder outside the tree is never opened up or
    // walked.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    ::chmod(folder.c_str(), 0700);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      pending.push_back(folder / entry->d_name);
    }
    ::closedir(dir);
  }
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // False when the file could not be opened or the write failed.
  return static_cast<bool>(out);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void snapshot_into(const std::filesystem::path& folder, const std::string& prefix,
                   TreeSnapshot& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::filesystem::path path = folder / name;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat info {};
    TreeEntry entry;
    // An entry that lstat cannot read is still recorded, with default fields, so it counts as
    // present.
    if (::lstat(path.c_str(), &info) != 0) {
      out[relative] = entry;
      continue;
    }
    // The permission bits, including setuid, setgid and sticky, are kept; the file type goes into
    // kind.
    entry.mode = info.st_mode & 07777;
    if (S_ISREG(info.st_mode)) {
      entry.kind = 'f';
      // A file without read permission is read through a permission change and back.
      ::chmod(path.c_str(), entry.mode | 0400);
      entry.content = read_file(path).value_or("<unreadable>");
      ::chmod(path.c_str(), entry.mode);
    } else if (S_ISDIR(info.st_mode)) {
      // The folder is opened for reading and search while its content is recorded, and its mode is
      // put back afterwards, so taking a snapshot leaves the recorded modes as they were.
      entry.kind = 'd';
      ::chmod(path.c_str(), entry.mode | 0700);
      snapshot_into(path, relative, out);
      ::chmod(path.c_str(), entry.mode);
    } else if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      std::error_code ec;
      // The target is recorded as text and never followed; on error it stays empty.
      entry.content = std::filesystem::read_symlink(path, ec).string();
    } else {
      entry.kind = 'o';
    }
    out[relative] = std::move(entry);
  }
}

}  // namespace

TreeSnapshot snapshot_tree(const std::filesystem::path& root) {
  TreeSnapshot out;
  snapshot_into(root, "", out);
  return out;
}

// Map order makes the report name the first differing path by key; an empty result means the trees
// are equal.
std::string tree_difference(const TreeSnapshot& before, const TreeSnapshot& after) {
  for (const auto& [path, entry] : before) {
    const auto it = after.find(path);
    if (it == after.end()) return "gone: " + printable(path);
    if (!(it->second == entry)) return "changed: " + printable(path);
  }
  for (const auto& [path, entry] : after) {
    if (!before.contains(path)) return "new: " + printable(path);
  }
  return {};
}

}  // namespace kivo::fuzz
