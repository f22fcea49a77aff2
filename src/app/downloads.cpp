#include "app/downloads.h"

#include <sys/stat.h>

#include "installed/unicode_text.h"

namespace kivo {

namespace {

constexpr int FIRST_NUMBER = 2;
constexpr int LAST_NUMBER = 999;

// The proposal's last component as text (ill-formed UTF-8 becomes U+FFFD). A name that would
// leave the Downloads folder, or names no file, becomes the fallback.
std::string download_file_name(const std::filesystem::path& proposal) {
  std::string name = to_string_lossy(proposal.filename().native());
  const bool names_a_folder =
      name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
  return names_a_folder ? std::string(FALLBACK_DOWNLOAD_NAME) : name;
}

// "report.pdf" and 2 give "report (2).pdf". The extension is what follows the last dot; a name
// whose only dot is its first character has none.
std::string numbered_file_name(std::string_view name, int number) {
  size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  std::string_view stem = has_extension ? name.substr(0, dot) : name;
  std::string out(stem);
  out += " (";
  out += std::to_string(number);
  out += ')';
  if (has_extension) out += name.substr(dot);  // the dot and the extension, even an empty one
  return out;
}

// Anything at the path counts, a symbolic link too even when it leads nowhere: a download must
// never be written through a link. A failed probe counts as free.
bool path_taken(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder,
                                         std::string_view name) {
  std::filesystem::path plain = folder / std::string(name);
  if (!path_taken(plain)) return plain;
  for (int number = FIRST_NUMBER; number <= LAST_NUMBER; ++number) {
    std::filesystem::path candidate = folder / numbered_file_name(name, number);
    if (!path_taken(candidate)) return candidate;
  }
  // Every name is taken: the webview layer gets the plain name and must not replace that file.
  return plain;
}

}  // namespace

bool handle_download_event(const AppHandle& app, DownloadEvent& event) {
  if (event.kind == DownloadEvent::Kind::requested) {
    std::expected<std::filesystem::path, std::string> folder = app.shell().download_dir();
    if (!folder) return true;
    event.destination = free_download_path(*folder, download_file_name(event.destination));
    return true;
  }
  if (event.success && event.path) (void)app.shell().reveal_item(*event.path);
  return true;
}

}  // namespace kivo
