#pragma once

// Where the single-instance socket lives, and whom the two ends of it trust. A second launch
// hands its arguments (deep links with invites among them) to whoever listens there, so the
// socket must sit in a folder that nobody but the user can enter, and each end checks that the
// process at the other end runs as the same user.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace kivo {

// An existing folder, not a symbolic link, owned by this user and closed to everyone else (its
// mode grants nothing to group and others).
bool is_private_folder(const std::filesystem::path& folder);

// Makes `folder` with mode 0700; the folder when it is then a folder of this user with mode
// 0700, else none. Something of this user's own at that name that is not a folder (the socket
// or a file an earlier version left, a link that leads to no folder) is removed first. A folder
// of that name made by someone else, or opened up, a link to a folder and anything of another
// user's are never used nor changed.
std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& folder);

// The socket's path, in the first of these places that can be trusted and where the path fits
// in a local socket's address: the runtime folder when one is given and private; a private
// folder of the user's own under the temporary folder, "<identifier>-<uid>"; a private folder
// under the application's data folder. None when no place will do: the application then runs
// without a single-instance socket.
std::optional<std::filesystem::path> instance_socket_path(std::string_view identifier,
                                                          std::string_view runtime_folder,
                                                          const std::filesystem::path& temp_folder,
                                                          const std::filesystem::path& data_folder);
// The same for this process: XDG_RUNTIME_DIR (not on macOS), the system's temporary folder and
// the given application data folder.
std::optional<std::filesystem::path> instance_socket_path(std::string_view identifier,
                                                          const std::filesystem::path& data_folder);

// The user id of the process at the other end of a connected local socket, as the system
// recorded it when the connection was made; none when the system does not tell.
std::optional<uid_t> socket_peer_uid(int socket);
bool socket_peer_is_this_user(int socket);

}  // namespace kivo
