#include "app/permissions_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> EXCEPTIONS_PATH = {"profile", "content_settings",
                                                             "exceptions"};
constexpr std::array<std::string_view, 2> MEDIA_KEYS = {"media_stream_mic", "media_stream_camera"};

// The writer recurses once per level of nesting; a document nested deeper than this is refused
// when read rather than risk the stack when written back.
constexpr int MAX_NESTING = 512;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// One JSON value in UTF-8 and nothing but white space after it. The parser also checks that
// strings are valid UTF-8; a byte order mark is not JSON, so it is refused too.
std::optional<json> parse_document(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool too_deep = false;
  const json::parser_callback_t limit_depth = [&](int depth, json::parse_event_t, json&) {
    if (depth > MAX_NESTING) too_deep = true;
    return !too_deep;
  };
  json document = json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (document.is_discarded() || too_deep) return std::nullopt;
  return document;
}

json* exceptions_object(json& document) {
  json* node = &document;
  for (const std::string_view key : EXCEPTIONS_PATH) {
    if (!node->is_object()) return nullptr;
    const auto member = node->find(key);
    if (member == node->end()) return nullptr;
    node = &*member;
  }
  return node->is_object() ? node : nullptr;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes `bytes` to a new file beside `path` and renames it over `path`, keeping the old file's
// permissions. On any failure the old file stays and the temporary file is removed.
void replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  struct stat old_stat {};
  bool ok = write_all(fd, bytes);
  if (ok && ::stat(path.c_str(), &old_stat) == 0) ok = ::fchmod(fd, old_stat.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace

void clear_media_permission_exceptions_at(const std::filesystem::path& preferences_file) {
  const std::optional<std::string> text = read_file(preferences_file);
  if (!text) return;
  std::optional<json> document = parse_document(*text);
  if (!document) return;
  json* exceptions = exceptions_object(*document);
  if (exceptions == nullptr) return;

  bool removed = false;
  for (const std::string_view key : MEDIA_KEYS) {
    removed = exceptions->erase(std::string(key)) > 0 || removed;
  }
  if (!removed) return;

  std::string bytes;
  try {
    bytes = document->dump();
  } catch (const json::exception&) {
    return;
  }
  replace_file(preferences_file, bytes);
}

void clear_media_permission_exceptions(const AppHandle& app) {
  const auto data_dir = app.shell().app_data_dir();
  if (!data_dir) return;
  clear_media_permission_exceptions_at(*data_dir / "EBWebView" / "Default" / "Preferences");
}

}  // namespace kivo
