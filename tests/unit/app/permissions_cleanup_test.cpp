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
      // A NUL byte is no end of the text.
      R"({"profile":{"content_settings":{)" + exceptions + "}}}" + std::string(1, '\0'),
      R"({"profile":{"content_settings":{)" + exceptions + "}}}" + std::string(1, '\0') +
          R"({"more":1})",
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

TEST_F(PermissionsCleanup, AFolderInThePlaceOfTheFileIsLeftAlone) {
  fs::create_directory(file_);
  clear_media_permission_exceptions_at(file_);
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Only the two members go; every other byte stays as it was, numbers, escapes, duplicate keys
// and formatting included.
TEST_F(PermissionsCleanup, CutsTheTwoMembersOutOfTheText) {
  const std::string before =
      "{\n"
      "  \"big\": [18446744073709551616, 1e3, -0, 1.50E+2, \"x\\u00e9\"],\n"
      "  \"dup\": 1, \"dup\": 2,\n"
      "  \"profile\": {\n"
      "    \"content_settings\": {\n"
      "      \"exceptions\": {\n"
      "        \"media_stream_mic\": {\"https://kivoapp.example:443,*\": "
      "{\"setting\": 1}},\n"
      "        \"notifications\": {\"https://a.example:443,*\": {}},\n"
      "        \"media_stream_camera\": {\"x\": [1, {\"y\": \"}]\"}]},\n"
      "        \"geolocation\": {}\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}\n";
  const std::string after =
      "{\n"
      "  \"big\": [18446744073709551616, 1e3, -0, 1.50E+2, \"x\\u00e9\"],\n"
      "  \"dup\": 1, \"dup\": 2,\n"
      "  \"profile\": {\n"
      "    \"content_settings\": {\n"
      "      \"exceptions\": {\n"
      "        \"notifications\": {\"https://a.example:443,*\": {}},\n"
      "        \"geolocation\": {}\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}\n";
  write(before);
  const ino_t old_inode = inode();
  clear_media_permission_exceptions_at(file_);
  EXPECT_EQ(read(), after);
  EXPECT_NE(inode(), old_inode);  // replaced through a new file, not written in place
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // The next start finds nothing to remove.
  expect_untouched(after);
}

// Where the members sit in the exceptions object, and how keys are spelled, decide which
// commas go with them; what remains is always one JSON value.
TEST_F(PermissionsCleanup, KeepsTheRestValidWhereverTheMembersSit) {
  const std::string mic = R"("media_stream_mic":{"a":1})";
  const std::string cam = R"("media_stream_camera" : [])";
  const struct {
    std::string exceptions;
    std::string expected;
  } cases[] = {
      {"{" + mic + "}", "{}"},
      {"{ " + mic + " , " + cam + " }", "{  }"},
      {"{" + mic + R"(,"n":1})", R"({"n":1})"},
      {R"({"n":1,)" + mic + "}", R"({"n":1})"},
      {R"({"n":1, )" + mic + ", " + cam + "}", R"({"n":1})"},
      {"{" + mic + R"(,"n":1,)" + cam + R"(,"o":2})", R"({"n":1,"o":2})"},
      {"{" + cam + "," + mic + R"(,"n":1,"o":2})", R"({"n":1,"o":2})"},
      // Given twice: every copy goes, so none takes the removed one's place.
      {"{" + mic + R"(,"n":1,)" + mic + "}", R"({"n":1})"},
      // The keys as read, escapes and all.
      {R"({"media\u005fstream_mic":1,"n":1})", R"({"n":1})"},
      {R"({"media_stream_mic ":1})", R"({"media_stream_mic ":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exceptions);
    write(R"({"profile":{"content_settings":{"exceptions":)" + c.exceptions + "}}}");
    clear_media_permission_exceptions_at(file_);
    EXPECT_EQ(read(), R"({"profile":{"content_settings":{"exceptions":)" + c.expected + "}}}");
  }

  // Along the path, the last of duplicate keys counts, as for a reader that keeps the last; an
  // earlier copy is not the document's and stays as it was.
  const std::string shadowed = R"({"profile":{"content_settings":{"exceptions":{)" + mic + "}}},";
  write(shadowed + R"("pro\u0066ile":{"content_settings":{"exceptions":{)" + mic + "}}}}");
  clear_media_permission_exceptions_at(file_);
  EXPECT_EQ(read(), shadowed + R"("pro\u0066ile":{"content_settings":{"exceptions":{}}}})");
}

// A link at the file's place stays a link; the file it leads to is cleaned, beside itself.
TEST_F(PermissionsCleanup, RewritesTheFileALinkLeadsTo) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  {
    std::ofstream(elsewhere / "prefs.json")
        << R"({"profile":{"content_settings":{"exceptions":{"media_stream_mic":{}}}}})";
  }
  fs::create_symlink("elsewhere/prefs.json", file_);
  clear_media_permission_exceptions_at(file_);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(read(), R"({"profile":{"content_settings":{"exceptions":{}}}})");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  fs::remove(elsewhere / "prefs.json");  // a link that leads nowhere: nothing to do
  clear_media_permission_exceptions_at(file_);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_TRUE(fs::is_empty(elsewhere));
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
