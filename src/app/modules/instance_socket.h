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

// Makes `folder` with mode 0700 when it is missing; the folder when it is then private, else
// none. A folder of that name made by someone else, or opened up, is never used.
std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& folder);

// The socket's path: in the runtime folder when one is given and private; else in a private
// folder of the user's own under the temporary folder, "<identifier>-<uid>". None when neither
// can be trusted: the application then runs without a single-instance socket.
std::optional<std::filesystem::path> instance_socket_path(std::string_view identifier,
                                                          std::string_view runtime_folder,
                                                          const std::filesystem::path& temp_folder);
// The same for this process: XDG_RUNTIME_DIR (not on macOS) and the system's temporary folder.
std::optional<std::filesystem::path> instance_socket_path(std::string_view identifier);

// The user id of the process at the other end of a connected local socket, as the system
// recorded it when the connection was made; none when the system does not tell.
std::optional<uid_t> socket_peer_uid(int socket);
bool socket_peer_is_this_user(int socket);

}  // namespace kivo
