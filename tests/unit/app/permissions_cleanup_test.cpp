#include "app/permissions_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fake_shell.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

class PermissionsCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kivo-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "Preferences";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string read() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  ino_t inode() const {
    struct stat st {};
    ::stat(file_.c_str(), &st);
    return st.st_ino;
  }
  // The file's bytes and identity are unchanged: it was not rewritten.
  void expect_untouched(const std::string& original) {
    const ino_t before = inode();
    clear_media_permission_exceptions_at(file_);
    EXPECT_EQ(read(), original);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(PermissionsCleanup, NoFileCreatesNone) {
  clear_media_permission_exceptions_at(file_);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PermissionsCleanup, LeavesUnusableFilesAlone) {
  const std::string exceptions = R"("exceptions":{"media_stream_mic":{"a":1}})";
  const std::string cases[] = {
      "",
      "not json",
      // Not UTF-8: a Latin-1 byte inside a string.
      R"({"profile":{"content_settings":{)" + exceptions +
          R"(}},"name":"caf)"
          "\xE9"
          R"("})",
      // Text after the value.
      R"({"profile":{"content_settings":{)" + exceptions + "}}} x",
      R"({"profile":{"content_settings":{)" + exceptions + "}}}{}",
      // A byte order mark is not part of JSON.
      "\xEF\xBB\xBF"
      R"({"profile":{"content_settings":{)" +
          exceptions + "}}}",
      // The path does not resolve, or leads to something other than an object.
      R"({"content_settings":{)" + exceptions + "}}",
      R"({"profile":{)" + exceptions + "}}",
      R"({"profile":{"content_settings":{"media_stream_mic":1}}})",
      R"({"profile":{"content_settings":{"exceptions":["media_stream_mic"]}}})",
      R"({"profile":{"content_settings":{"exceptions":"media_stream_mic"}}})",
      R"({"profile":{"content_settings":{"exceptions":null}}})",
      R"({"profile":[{"content_settings":{)" + exceptions + "}}]}",
      R"([{"profile":{"content_settings":{)" + exceptions + "}}}]",
      // Neither key: not rewritten, whatever the formatting.
      "{ \"z\": 1,\n  \"profile\": {\"content_settings\": {\"exceptions\": "
      "{\"geolocation\": {}, \"media_stream\": 1}}}}\n",
      // Nested too deep to write back safely.
      R"({"profile":{"content_settings":{)" + exceptions + R"(}},"deep":)" +
          std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    write(text);
    expect_untouched(text);
  }
}

TEST_F(PermissionsCleanup, RemovesBothKeysAndWritesCompactSortedJson) {
  write(R"({
    "zeta": [1, 2.5, "x\u00e9"],
    "profile": {
      "name": "Person 1",
      "content_settings": {
        "exceptions": {
          "media_stream_mic": {"https://kivoapp.example:443,*": {"setting": 1}},
          "notifications": {"https://kivoapp.example:443,*": {"setting": 1}},
          "media_stream_camera": {"https://kivoapp.example:443,*": {"setting": 2}},
          "geolocation": {}
        },
        "b": true
      }
    },
    "alpha": null
  })");
  const ino_t before = inode();
  clear_media_permission_exceptions_at(file_);
  EXPECT_EQ(
      read(),
      R"({"alpha":null,"profile":{"content_settings":{"b":true,"exceptions":{"geolocation":{},)"
      R"("notifications":{"https://kivoapp.example:443,*":{"setting":1}}}},"name":"Person 1"},)"
      "\"zeta\":[1,2.5,\"x\xC3\xA9\"]}");
  EXPECT_NE(inode(), before);  // replaced through a new file, not written in place
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // The next start finds nothing to remove.
  expect_untouched(read());
}

TEST_F(PermissionsCleanup, RemovesALoneCameraKeyAndKeepsTheFileMode) {
  write(R"({"profile":{"content_settings":{"exceptions":{"media_stream_camera":{}}}}})");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  clear_media_permission_exceptions_at(file_);
  EXPECT_EQ(read(), R"({"profile":{"content_settings":{"exceptions":{}}}})");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PermissionsCleanup, FindsTheProfileInTheApplicationDataFolder) {
  const fs::path profile = dir_ / "EBWebView" / "Default";
  fs::create_directories(profile);
  std::ofstream(profile / "Preferences")
      << R"({"profile":{"content_settings":{"exceptions":{"media_stream_mic":{}}}}})";
  auto shell = kivo::testing::FakeShell::create();

  clear_media_permission_exceptions(shell->handle());  // no data folder: nothing to do
  shell->set_app_data_dir(dir_);
  clear_media_permission_exceptions(shell->handle());

  std::ifstream in(profile / "Preferences");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            R"({"profile":{"content_settings":{"exceptions":{}}}})");
  EXPECT_EQ(shell->ops(), (std::vector<std::string>{"app_data_dir", "app_data_dir"}));
}

}  // namespace
}  // namespace kivo
