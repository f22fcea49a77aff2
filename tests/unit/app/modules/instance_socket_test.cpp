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

#include "support/scratch_dir.h"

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

constexpr const char* ID = "example.kivoapp.desktop";

// A socket bound at `path` and closed again: what a killed instance leaves behind.
void leave_socket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    testing::setup_failed("cannot leave a socket behind");
  }
  ::close(socket);
}

bool is_folder_of_ours_0700(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

// The places a test hands over: a shared temporary folder, as /tmp is, and a data folder that
// does not exist yet.
struct Places {
  testing::ScratchDir dir;
  fs::path temp = dir / "tmp";
  fs::path data = dir / "home" / "share" / ID;
  fs::path own = temp / own_folder_name();
  Places() {
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
  }
  std::optional<fs::path> socket(std::string_view runtime = "") const {
    return instance_socket_path(ID, runtime, temp, data);
  }
};

TEST(InstanceSocket, LivesInTheRuntimeFolderOrAPrivateFolderOfItsOwn) {
  Places places;
  const fs::path runtime = places.dir / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  EXPECT_EQ(places.socket(runtime.string()), runtime / "example.kivoapp.desktop.sock");
  EXPECT_FALSE(fs::exists(places.own));

  // No runtime folder, one that others can enter, or one whose socket path would not fit in a
  // socket's address: a folder of its own, made closed; the data folder is left alone.
  const fs::path long_runtime = places.dir / std::string(100, 'r');
  fs::create_directories(long_runtime);
  fs::permissions(long_runtime, fs::perms::owner_all);
  const std::string runtime_text = runtime.string();
  const std::string long_runtime_text = long_runtime.string();
  for (std::string_view unusable :
       {std::string_view(), std::string_view(runtime_text), std::string_view(long_runtime_text)}) {
    if (unusable == runtime_text) {
      fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_exec);
    }
    EXPECT_EQ(places.socket(unusable), places.own / "instance.sock") << unusable;
    EXPECT_EQ(mode_of(places.own), 0700u);
    EXPECT_TRUE(is_private_folder(places.own));
  }
  EXPECT_FALSE(fs::exists(places.data));

  if (::geteuid() == 0) {  // another account's folder is no runtime folder of ours
    fs::permissions(runtime, fs::perms::owner_all);
    ASSERT_EQ(::chown(runtime.c_str(), NOBODY, NOBODY), 0);
    EXPECT_EQ(places.socket(runtime_text), places.own / "instance.sock");
  }
}

TEST(InstanceSocket, ALeftoverOfTheUsersOwnMakesWayForTheFolder) {
  struct Row {
    const char* what;
    void (*leave)(const fs::path& at, const fs::path& scratch);
  };
  const Row rows[] = {
      {"socket", [](const fs::path& at, const fs::path&) { leave_socket(at); }},
      {"file", [](const fs::path& at, const fs::path&) { testing::write_file(at, "x"); }},
      {"dangling link", [](const fs::path& at,
                           const fs::path& scratch) { fs::create_symlink(scratch / "gone", at); }},
      // Only the link goes: what it leads to is not the client's to remove.
      {"link to a file",
       [](const fs::path& at, const fs::path& scratch) {
         testing::write_file(scratch / "kept", "kept");
         fs::create_symlink(scratch / "kept", at);
       }},
  };
  for (const Row& row : rows) {
    Places places;
    row.leave(places.own, places.dir.path());
    EXPECT_EQ(places.socket(), places.own / "instance.sock") << row.what;
    EXPECT_TRUE(is_folder_of_ours_0700(places.own)) << row.what;
    EXPECT_FALSE(fs::exists(places.data)) << row.what;
    if (fs::exists(places.dir / "kept")) EXPECT_EQ(testing::read_file(places.dir / "kept"), "kept");
  }
}

TEST(InstanceSocket, APlaceThatCannotBeTrustedFallsBackToTheDataFolder) {
  struct Row {
    const char* what;
    // Sets up the temporary folder's place; the temporary folder to use instead, when not empty.
    fs::path (*set_up)(const Places& places);
    bool needs_root;
  };
  const Row rows[] = {
      {"link to a folder",
       [](const Places& places) {
         fs::create_directory(places.dir / "elsewhere");
         fs::permissions(places.dir / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(places.dir / "elsewhere", places.own);
         return fs::path();
       },
       false},
      {"opened-up folder",
       [](const Places& places) {
         fs::create_directory(places.own);
         fs::permissions(places.own, fs::perms::all);
         return fs::path();
       },
       false},
      {"another account's folder",
       [](const Places& places) {
         fs::create_directory(places.own);
         fs::permissions(places.own, fs::perms::owner_all);
         if (::chown(places.own.c_str(), NOBODY, NOBODY) != 0) testing::setup_failed("chown");
         return fs::path();
       },
       true},
      {"another account's socket",
       [](const Places& places) {
         leave_socket(places.own);
         if (::lchown(places.own.c_str(), NOBODY, NOBODY) != 0) testing::setup_failed("chown");
         return fs::path();
       },
       true},
      {"no temporary folder to make it in",
       [](const Places& places) { return places.dir / "missing"; }, false},
      {"a temporary folder whose socket path would not fit",
       [](const Places& places) {
         const fs::path deep = places.dir / std::string(80, 't');
         fs::create_directory(deep);
         return deep;
       },
       false},
  };
  for (const Row& row : rows) {
    if (row.needs_root && ::geteuid() != 0) continue;  // only root can act as another account
    Places places;
    const fs::path temp = row.set_up(places);
    struct stat before {};
    ::lstat(places.own.c_str(), &before);
    const fs::path data_place = places.data / "run";
    EXPECT_EQ(instance_socket_path(ID, "", temp.empty() ? places.temp : temp, places.data),
              data_place / "instance.sock")
        << row.what;
    EXPECT_TRUE(is_folder_of_ours_0700(data_place)) << row.what;
    // What was there is left as it was: neither removed, nor taken over, nor opened.
    struct stat after {};
    ::lstat(places.own.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << row.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << row.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << row.what;
    if (!temp.empty() && fs::exists(temp)) EXPECT_TRUE(fs::is_empty(temp)) << row.what;
  }
}

TEST(InstanceSocket, WithoutAnyPlaceToTrustThereIsNoSocket) {
  struct Row {
    const char* what;
    fs::path (*data)(const Places& places);  // after the data folder's place is set up
  };
  const Row rows[] = {
      {"no data folder", [](const Places&) { return fs::path(); }},
      {"an opened-up folder there",
       [](const Places& places) {
         fs::create_directories(places.data / "run");
         fs::permissions(places.data / "run", fs::perms::all);
         return places.data;
       }},
      {"a data folder that cannot be made",
       [](const Places& places) {
         testing::write_file(places.dir / "home", "");
         return places.data;
       }},
      {"a data folder whose socket path would not fit",
       [](const Places& places) { return places.dir / std::string(90, 'd'); }},
  };
  for (const Row& row : rows) {
    Places places;
    fs::create_directory(places.own);
    fs::permissions(places.own, fs::perms::all);  // the temporary folder's place is unusable
    const fs::path data = row.data(places);
    EXPECT_EQ(instance_socket_path(ID, "", places.temp, data), std::nullopt) << row.what;
    if (fs::exists(places.data / "run")) {
      EXPECT_EQ(mode_of(places.data / "run"), 0777u) << row.what;  // not tightened
    }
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
  testing::ScratchDir dir;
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
