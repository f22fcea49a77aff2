#include "app/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/file_descriptor.h"
#include "base/text.h"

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

struct Destination {
  std::filesystem::path path;
  bool reserved = false;
};

// The candidate as the destination, or none when something is there already. The name is taken
// by creating an empty file there, exclusively: anything at the path, a symbolic link too even
// when it leads nowhere, makes that fail. Holding the name at once, rather than only looking,
// keeps a second download asked for while this one runs from choosing it too; the engine's final
// rename then replaces only our empty file. A probe that fails for another reason (no permission,
// a name too long) counts as free: the candidate is the destination, unheld, and the download most
// likely fails there.
std::optional<Destination> claim(std::filesystem::path candidate) {
  const FileDescriptor fd(
      ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.is_open()) return Destination{std::move(candidate), true};
  if (errno == EEXIST) return std::nullopt;
  return Destination{std::move(candidate), false};
}

Destination reserve_download_path(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path plain = folder / std::string(name);
  if (auto chosen = claim(plain)) return *chosen;
  for (int number = FIRST_NUMBER; number <= LAST_NUMBER; ++number) {
    if (auto chosen = claim(folder / numbered_file_name(name, number))) return *chosen;
  }
  // Every name is taken: the webview layer gets the plain name and must not replace that file.
  return Destination{std::move(plain), false};
}

// A download that did not complete lets its name go: the file is removed only while it is still
// the empty file the reservation made, so nothing the user put there is lost.
void release_reservation(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(path.c_str());
}

}  // namespace

bool handle_download_event(const AppHandle& app, DownloadEvent& event) {
  if (event.kind == DownloadEvent::Kind::requested) {
    std::expected<std::filesystem::path, std::string> folder = app.shell().download_dir();
    if (!folder) return true;
    Destination chosen = reserve_download_path(*folder, download_file_name(event.destination));
    event.destination = std::move(chosen.path);
    event.reserved = chosen.reserved;
    return true;
  }
  if (event.success && event.path) {
    (void)app.shell().reveal_item(*event.path);
  } else if (!event.success && event.reserved) {
    release_reservation(event.destination);
  }
  return true;
}

}  // namespace kivo
