#include "app/downloads.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/file_descriptor.h"
#include "base/text.h"

namespace kivo {

namespace {

namespace fs = std::filesystem;

using FileId = DownloadEvent::FileId;

constexpr int FIRST_NUMBER = 2;
constexpr int LAST_NUMBER = 999;

// A download is written to a file of ours beside its destination, so that the engine never writes
// to a name the user could have chosen: hidden, and unguessable with 128 random bits. A download
// cut short by a crash stays there as such a file.
constexpr std::string_view PRIVATE_PREFIX = ".kivo-";
constexpr std::string_view PRIVATE_SUFFIX = ".part";
constexpr size_t PRIVATE_RANDOM_BYTES = 16;

std::error_code last_error() {
  return {errno, std::generic_category()};
}

FileId id_of(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The proposal's last component as text (ill-formed UTF-8 becomes U+FFFD). A name that would
// leave the Downloads folder, or names no file, becomes the fallback.
std::string download_file_name(const fs::path& proposal) {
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

// The names a download of `name` may take in `folder`, in the order they are tried.
fs::path candidate_name(const fs::path& folder, std::string_view name, int number) {
  return number < FIRST_NUMBER ? folder / std::string(name)
                               : folder / numbered_file_name(name, number);
}

struct Destination {
  fs::path path;
  std::optional<FileId> reservation;
};

// The candidate as the destination, or none when something is there already. The name is taken
// by creating an empty file there, exclusively: anything at the path, a symbolic link too even
// when it leads nowhere, makes that fail. Holding the name at once, rather than only looking,
// keeps a second download asked for while this one runs from choosing it too. A probe that fails
// for another reason (no permission, a name too long) counts as free: the candidate is the
// destination, unheld, and the download most likely fails there.
std::optional<Destination> claim(fs::path candidate) {
  const FileDescriptor fd(
      ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.is_open()) {
    if (errno == EEXIST) return std::nullopt;
    return Destination{std::move(candidate), std::nullopt};
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    // Without its identity the file could never be told from one the user puts there later.
    ::unlink(candidate.c_str());
    return Destination{std::move(candidate), std::nullopt};
  }
  return Destination{std::move(candidate), id_of(info)};
}

Destination reserve_download_path(const fs::path& folder, std::string_view name) {
  for (int number = FIRST_NUMBER - 1; number <= LAST_NUMBER; ++number) {
    if (auto chosen = claim(candidate_name(folder, name, number))) return *chosen;
  }
  // Every name is taken: the webview layer gets the plain name and must not replace that file.
  return Destination{folder / std::string(name), std::nullopt};
}

// A name in `folder` that no one else uses: hidden and random. None when the system gives no
// randomness.
std::optional<fs::path> private_name(const fs::path& folder) {
  unsigned char bytes[PRIVATE_RANDOM_BYTES];
  if (::getentropy(bytes, sizeof bytes) != 0) return std::nullopt;
  static constexpr char HEX[] = "0123456789abcdef";
  std::string name(PRIVATE_PREFIX);
  for (unsigned char byte : bytes) {
    name += HEX[byte >> 4];
    name += HEX[byte & 0xF];
  }
  name += PRIVATE_SUFFIX;
  return folder / name;
}

// An empty file of ours under a private name in `folder`, for the download to be written to.
std::optional<fs::path> create_private_file(const fs::path& folder) {
  std::optional<fs::path> path = private_name(folder);
  if (!path) return std::nullopt;
  const FileDescriptor fd(
      ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.is_open()) return std::nullopt;
  return path;
}

// Whether `path` is still the empty file the reservation made.
bool is_reservation(const fs::path& path, FileId reservation) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_size == 0 && id_of(info) == reservation;
}

// Moves `from` to the first free name among `first`, then the plain `name` and its numbers, in
// `folder`; nothing is replaced. The name it took, or none when every name is taken or the move
// fails for another reason (then `from` stays where it is).
std::optional<fs::path> move_to_free_name(const fs::path& from, const fs::path& first,
                                          std::string_view name) {
  std::error_code error = move_without_replacing(from, first);
  if (!error) return first;
  const fs::path folder = first.parent_path();
  for (int number = FIRST_NUMBER - 1;
       error == std::errc::file_exists && number <= LAST_NUMBER && !name.empty(); ++number) {
    fs::path candidate = candidate_name(folder, name, number);
    if (candidate == first) continue;
    error = move_without_replacing(from, candidate);
    if (!error) return candidate;
  }
  return std::nullopt;
}

// Lets go of the name held with the reservation at `path`: the file goes only while it is still
// the empty file the reservation made. It is moved aside to a private name in one step and looked
// at there, so a file the user saves at the name in the meantime is never removed: it goes back.
void let_go_of_reservation(const fs::path& path, FileId reservation, std::string_view name) {
  if (!is_reservation(path, reservation)) return;  // the user's file there is not even touched
  std::optional<fs::path> aside = private_name(path.parent_path());
  if (!aside || ::rename(path.c_str(), aside->c_str()) != 0) return;
  if (is_reservation(*aside, reservation)) {
    ::unlink(aside->c_str());
    return;
  }
  (void)move_to_free_name(*aside, path, name);
}

// Puts a finished download in place: under its destination while that is still the empty file held
// for it (or nothing at all), else under the first free name. None when it found no name; its
// private file is gone then.
std::optional<fs::path> place_download(const DownloadEvent& event) {
  if (event.reservation) let_go_of_reservation(event.destination, *event.reservation, event.name);
  std::optional<fs::path> placed = move_to_free_name(*event.partial, event.destination, event.name);
  if (!placed) ::unlink(event.partial->c_str());
  return placed;
}

}  // namespace

std::error_code move_without_replacing(const fs::path& from, const fs::path& to) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // A file system that cannot rename this way says EINVAL; a kernel without renameat2, ENOSYS.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
#elif defined(__APPLE__)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return {};
  if (errno != ENOTSUP && errno != EINVAL) return last_error();
#endif
  // A second name made with link() never replaces anything either; the first is then dropped.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  (void)::unlink(from.c_str());
  return {};
}

bool handle_download_event(const AppHandle& app, DownloadEvent& event) {
  if (event.kind == DownloadEvent::Kind::requested) {
    std::expected<fs::path, std::string> folder = app.shell().download_dir();
    if (!folder) return true;
    event.name = download_file_name(event.destination);
    Destination chosen = reserve_download_path(*folder, event.name);
    event.destination = std::move(chosen.path);
    event.reservation = chosen.reservation;
    event.partial = create_private_file(*folder);
    return true;
  }
  if (!event.success) {
    // Neither the private file nor the name it held outlives a download that did not complete.
    if (event.partial) ::unlink(event.partial->c_str());
    if (event.reservation) {
      let_go_of_reservation(event.destination, *event.reservation, event.name);
    }
    return true;
  }
  if (event.partial) event.path = place_download(event);
  if (event.path) (void)app.shell().reveal_item(*event.path);
  return true;
}

}  // namespace kivo
