/*
 * Tests install_update_bundle, which unpacks a gzip tar over an existing installation folder,
 * together with make_sibling_folder and swap_in_by_renames. Archives are written in memory with
 * libarchive, so entries with escaping paths, links, fifos or clashing names can be made at will.
 * snapshot maps each relative path to its mode, kind and content, so a whole tree can be compared
 * before and after an install. The fixture builds an old installation whose root has mode 0750.
 * The tests require that a good archive replaces the tree outright and that a refused or truncated
 * one leaves it as it was. In both cases nothing else may be left beside the installation in its
 * parent folder.
 */
#include "app/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "test_files.h"

namespace kivo {
namespace {

using test::ScratchDir;

struct Entry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  Kind kind;
  std::string path;
  mode_t mode = 0644;
  std::string content = {};  // a file's bytes, or a link's target
};

Entry file(std::string path, std::string content, mode_t mode = 0644) {
  return {Entry::Kind::file, std::move(path), mode, std::move(content)};
}
Entry folder(std::string path, mode_t mode = 0755) {
  return {Entry::Kind::folder, std::move(path), mode};
}

// A .tar.gz written by libarchive, so that hostile entries can be made at will.
std::vector<uint8_t> tar_gz(const std::vector<Entry>& entries) {
  // A fixed 4 MiB buffer. archive_write_open_memory writes into it and stores the byte count in
  // used, which trims it at the end.
  std::vector<uint8_t> buffer(4 << 20);
  size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size goes into the header before the data is written, and the data written must
        // match it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::Kind::hardlink:
        // A hard link is written as a regular entry carrying a link target. No data follows it,
        // because only the file kind writes bytes.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    if (e.kind == Entry::Kind::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // Only the bytes the writer produced are kept.
  buffer.resize(used);
  return buffer;
}

// Everything under a folder: kind, permission bits and content of each entry, by relative path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> result;
  struct stat info {};
  ::lstat(root.c_str(), &info);
  // & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. The key
  // "." holds the root folder's own mode.
  result["."] = "mode " + std::to_string(info.st_mode & 07777);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::lstat(entry.path().c_str(), &info);
    std::string value = "mode " + std::to_string(info.st_mode & 07777);
    if (S_ISREG(info.st_mode)) value += " file " + test::read_file(entry.path());
    if (S_ISDIR(info.st_mode)) value += " folder";
    if (S_ISLNK(info.st_mode))
      value += " link " + std::filesystem::read_symlink(entry.path()).string();
    // Relative keys make two snapshots comparable whatever the scratch folder's path is.
    result[std::filesystem::relative(entry.path(), root).string()] = value;
  }
  return result;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no order, so the names are sorted before comparison.
  std::sort(names.begin(), names.end());
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installation sits alone in the scratch folder, so names_in(dir_) reveals any staged or
    // backup folder left next to it.
    installed_ = dir_ / "kivo";
    std::filesystem::create_directories(installed_ / "lib");
    test::write_file(installed_ / "kivo", "old program");
    test::write_file(installed_ / "lib" / "old.so", "old library");
    test::write_file(installed_ / "only-in-old", "stale");
    ::chmod((installed_ / "kivo").c_str(), 0755);
    ::chmod(installed_.c_str(), 0750);
    before_ = snapshot(installed_);
  }

  ScratchDir dir_;
  std::filesystem::path installed_;
  std::map<std::string, std::string> before_;
};

TEST_F(InstallTest, GoodArchiveReplacesTheInstallation) {
  auto archive = tar_gz({
      folder("./", 0755),
      folder("./lib/", 0755),
      file("./kivo", "new program", 0755),
      file("./lib/new.so", "new library"),
      file("share/kivo/readme", "a file whose folders are not listed"),
      folder("locked", 0555),
      file("locked/data", "read-only", 0444),
  });
  auto result = install_update_bundle(archive, installed_);
  ASSERT_TRUE(result.has_value()) << result.error();

  // Modes appear in decimal: 493 is 0755. only-in-old and lib/old.so are absent, so the old tree
  // is replaced, not merged.
  std::map<std::string, std::string> expected = {
      {".", "mode 493"},  // 0755
      {"kivo", "mode 493 file new program"},
      {"lib", "mode 493 folder"},
      {"lib/new.so", "mode 420 file new library"},  // 0644
      {"share", "mode 493 folder"},
      {"share/kivo", "mode 493 folder"},
      {"share/kivo/readme", "mode 420 file a file whose folders are not listed"},
      {"locked", "mode 365 folder"},               // 0555
      {"locked/data", "mode 292 file read-only"},  // 0444
  };
  EXPECT_EQ(snapshot(installed_), expected);
  // Neither the new folder nor the old installation is left beside it.
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});
}

TEST_F(InstallTest, WithoutARootEntryTheFolderKeepsItsMode) {
  ASSERT_TRUE(install_update_bundle(tar_gz({file("kivo", "new")}), installed_).has_value());
  // With no "./" entry the root keeps the 0750 it had before.
  EXPECT_EQ(snapshot(installed_)["."], before_["."]);
}

TEST_F(InstallTest, RefusedArchivesLeaveTheInstallationUntouched) {
  // Truncated copies of this valid archive are added to the cases below.
  auto good = tar_gz({file("kivo", std::string(20000, 'x'), 0755), file("lib/a.so", "lib")});
  struct Case {
    std::string name;
    std::vector<uint8_t> archive;
  };
  std::vector<Case> cases = {
      {"parent component", tar_gz({file("kivo", "x"), file("../x", "escaped")})},
      {"parent component inside", tar_gz({file("lib/../../x", "escaped")})},
      {"absolute path", tar_gz({file("kivo", "x"), file("/tmp/kivo-update-absolute", "x")})},
      {"symbolic link outside",
       tar_gz({file("kivo", "x"), {Entry::Kind::symlink, "lib", 0777, "/etc"}})},
      {"symbolic link inside",
       tar_gz({file("kivo", "x"), {Entry::Kind::symlink, "alias", 0777, "kivo"}})},
      {"hard link", tar_gz({file("kivo", "x"), {Entry::Kind::hardlink, "other", 0644, "kivo"}})},
      {"fifo", tar_gz({file("kivo", "x"), {Entry::Kind::fifo, "pipe", 0644}})},
      {"no files", tar_gz({folder("./"), folder("lib")})},
      {"empty", {}},
      {"not an archive", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}},
      {"file over a file's path", tar_gz({file("kivo", "x"), file("kivo/inner", "y")})},
      {"same file twice", tar_gz({file("kivo", "x"), file("kivo", "y")})},
  };
  // A gzip stream ends with an 8-byte trailer, so cutting 9 bytes removes it and one byte more.
  // The minimal gzip header is 10 bytes, so a 10-byte cut leaves little more than a header.
  for (size_t length : {good.size() / 2, good.size() - 9, size_t{40}, size_t{10}}) {
    cases.push_back({"truncated to " + std::to_string(length),
                     std::vector<uint8_t>(good.begin(), good.begin() + length)});
  }
  for (const auto& c : cases) {
    auto result = install_update_bundle(c.archive, installed_);
    EXPECT_FALSE(result.has_value()) << c.name;
    // Every refusal must leave the tree identical to the snapshot taken in SetUp, and no folder
    // may be left beside it.
    EXPECT_EQ(snapshot(installed_), before_) << c.name;
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"}) << c.name;
  }
  // The absolute-path entry must not have been written outside the installation either.
  EXPECT_FALSE(std::filesystem::exists("/tmp/kivo-update-absolute"));
}

TEST_F(InstallTest, MissingInstallationIsAnError) {
  // A target that does not exist is an error, and nothing is created in its parent.
  auto result = install_update_bundle(tar_gz({file("kivo", "new")}), dir_ / "absent");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});
}

TEST_F(InstallTest, SwapByRenamesMovesInOrRestores) {
  // The staged folder is made next to the installation, in the same parent folder.
  auto staged = make_sibling_folder(installed_, "new");
  ASSERT_TRUE(staged.has_value());
  test::write_file(*staged / "kivo", "new");
  // After the swap only "kivo" is left in the parent: neither the staged name nor the old
  // installation remains.
  ASSERT_TRUE(swap_in_by_renames(*staged, installed_).has_value());
  EXPECT_EQ(test::read_file(installed_ / "kivo"), "new");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});

  // When the new folder cannot be moved in, the old one goes back to its place.
  auto now = snapshot(installed_);
  // A source that does not exist cannot be moved in, so the old installation is renamed back and
  // its snapshot is unchanged.
  EXPECT_FALSE(swap_in_by_renames(dir_ / "vanished", installed_).has_value());
  EXPECT_EQ(snapshot(installed_), now);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});
}

}  // namespace
}  // namespace kivo
