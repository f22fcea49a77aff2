#include "app/modules/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kivo {

bool is_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> instance_socket_path(
    std::string_view identifier, std::string_view runtime_folder,
    const std::filesystem::path& temp_folder) {
  const std::string id(identifier);
  if (!runtime_folder.empty() && is_private_folder(runtime_folder)) {
    return std::filesystem::path(runtime_folder) / (id + ".sock");
  }
  if (temp_folder.empty()) return std::nullopt;
  // A short file name: a local socket's whole path must stay within about 100 bytes.
  auto folder = make_private_folder(temp_folder / (id + "-" + std::to_string(::geteuid())));
  if (!folder) return std::nullopt;
  return *folder / "instance.sock";
}

std::optional<std::filesystem::path> instance_socket_path(std::string_view identifier) {
  std::string_view runtime;
#if !defined(__APPLE__)
  if (const char* value = std::getenv("XDG_RUNTIME_DIR")) runtime = value;
#endif
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) temp.clear();
  return instance_socket_path(identifier, runtime, temp);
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
