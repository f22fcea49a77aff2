#include "app/modules/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kivo {

namespace {

namespace fs = std::filesystem;

// The socket's name in a folder of the client's own: short, since the whole path must fit in a
// local socket's address.
constexpr const char* SOCKET_NAME = "instance.sock";

// A local socket's address holds the path and its closing NUL: 108 bytes on Linux, 104 on macOS.
bool fits_socket_address(const fs::path& socket) {
  return socket.native().size() < sizeof(sockaddr_un{}.sun_path);
}

// Whether what lstat found at `path` is a leftover of this user's that may be removed: anything
// but a folder, except a link that leads to a folder (someone placed that on purpose; it is
// refused, not removed). A link is followed only to tell which it is, never to use the target.
bool is_own_leftover(const fs::path& path, const struct stat& found) {
  if (S_ISDIR(found.st_mode) || found.st_uid != ::geteuid()) return false;
  if (!S_ISLNK(found.st_mode)) return true;
  struct stat target {};
  return !(::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
}

}  // namespace

bool is_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<fs::path> make_private_folder(const fs::path& folder) {
  struct stat found {};
  if (::lstat(folder.c_str(), &found) == 0 && is_own_leftover(folder, found) &&
      ::unlink(folder.c_str()) != 0 && errno != ENOENT) {
    return std::nullopt;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Whatever is there now, made here or by another launch at the same moment, is used only
  // when it is a folder of this user's that grants nothing to anyone else.
  struct stat made {};
  if (::lstat(folder.c_str(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != ::geteuid() ||
      (made.st_mode & 0777) != 0700) {
    return std::nullopt;
  }
  return folder;
}

std::optional<fs::path> instance_socket_path(std::string_view identifier,
                                             std::string_view runtime_folder,
                                             const fs::path& temp_folder,
                                             const fs::path& data_folder) {
  const std::string id(identifier);
  if (!runtime_folder.empty()) {
    fs::path socket = fs::path(runtime_folder) / (id + ".sock");
    if (fits_socket_address(socket) && is_private_folder(runtime_folder)) return socket;
  }
  if (!temp_folder.empty()) {
    const fs::path folder = temp_folder / (id + "-" + std::to_string(::geteuid()));
    if (fits_socket_address(folder / SOCKET_NAME) && make_private_folder(folder)) {
      return folder / SOCKET_NAME;
    }
  }
  // Last, a folder under the application's data folder: the user's own, so no other account
  // can have taken the name there, but its path is longer and may lie on a network home.
  if (!data_folder.empty()) {
    const fs::path folder = data_folder / "run";
    if (fits_socket_address(folder / SOCKET_NAME)) {
      std::error_code error;
      fs::create_directories(data_folder, error);
      if (make_private_folder(folder)) return folder / SOCKET_NAME;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> instance_socket_path(std::string_view identifier,
                                             const fs::path& data_folder) {
  std::string_view runtime;
#if !defined(__APPLE__)
  if (const char* value = std::getenv("XDG_RUNTIME_DIR")) runtime = value;
#endif
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp.clear();
  return instance_socket_path(identifier, runtime, temp, data_folder);
}

std::optional<uid_t> socket_peer_uid(int socket) {
#if defined(__APPLE__)
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(socket, &uid, &gid) != 0) return std::nullopt;
  return uid;
#else
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
#endif
}

bool socket_peer_is_this_user(int socket) {
  return socket_peer_uid(socket) == ::geteuid();
}

}  // namespace kivo
