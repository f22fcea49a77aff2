#include "app/modules/instance_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "unit/installed/temp_dir.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

std::string own_folder_name() {
  return "example.kivoapp.desktop-" + std::to_string(::geteuid());
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(InstanceSocket, LivesInTheRuntimeFolderOrAPrivateFolderOfItsOwn) {
  testing::TempDir dir;
  const fs::path runtime = dir / "runtime";
  const fs::path temp = dir / "tmp";
  fs::create_directories(runtime);
  fs::create_directories(temp);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);  // shared, as /tmp is

  EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", runtime.string(), temp),
            runtime / "example.kivoapp.desktop.sock");
  EXPECT_FALSE(fs::exists(temp / own_folder_name()));

  // No runtime folder, or one that others can enter: a folder of its own, made closed.
  const std::string runtime_text = runtime.string();
  for (std::string_view unusable : {std::string_view(), std::string_view(runtime_text)}) {
    if (!unusable.empty()) fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_exec);
    EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", unusable, temp),
              temp / own_folder_name() / "instance.sock");
    EXPECT_EQ(mode_of(temp / own_folder_name()), 0700u);
    EXPECT_TRUE(is_private_folder(temp / own_folder_name()));
  }
}

TEST(InstanceSocket, NeverUsesAFolderOthersCouldReachOrHavePlaced) {
  testing::TempDir dir;
  const fs::path temp = dir / "tmp";
  const fs::path folder = temp / own_folder_name();
  fs::create_directories(temp);

  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);  // opened up
  EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", "", temp), std::nullopt);
  EXPECT_EQ(mode_of(folder), 0777u);  // left as it is, not taken over
  fs::remove(folder);

  fs::create_directory(dir / "elsewhere");
  fs::permissions(dir / "elsewhere", fs::perms::owner_all);
  fs::create_directory_symlink(dir / "elsewhere", folder);  // a link placed where the folder goes
  EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", "", temp), std::nullopt);
  fs::remove(folder);

  std::ofstream(folder.string()) << "";  // not a folder at all
  EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", "", temp), std::nullopt);
  fs::remove(folder);

  if (::geteuid() == 0) {  // a folder another account made first
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), NOBODY, NOBODY), 0);
    EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", "", temp), std::nullopt);
    EXPECT_EQ(instance_socket_path("example.kivoapp.desktop", folder.string(), temp),
              std::nullopt);  // nor as a runtime folder
  }
}

TEST(InstanceSocket, TellsTheUserAtTheOtherEnd) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(socket_peer_uid(pair[0]), ::geteuid());
  EXPECT_TRUE(socket_peer_is_this_user(pair[1]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(socket_peer_is_this_user(-1));

  if (::geteuid() != 0) GTEST_SKIP() << "another user's connection needs root to make";
  // A process of another user connects to a listening socket, as a stranger would.
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir / "s";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool ok = ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
    // Connects even when the change of user failed, so the parent's accept always returns.
    ok = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ok;
    char byte = 0;
    (void)::read(client, &byte, 1);  // holds the connection until the parent has looked
    ::_exit(ok ? 0 : 1);
  }
  int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(socket_peer_uid(accepted), NOBODY);
  EXPECT_FALSE(socket_peer_is_this_user(accepted));
  ::close(accepted);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(server);
}

}  // namespace
}  // namespace kivo
