/*
 * Tests the update installer and its helpers against real .tar.gz archives that libarchive builds
 * in memory. tar_gz turns a list of Entry values into archive bytes, archive_file writes those
 * bytes into a scratch folder of their own, and snapshot flattens a tree into a map. Two snapshots
 * can therefore be compared whole. SetUp builds an old installation and records its snapshot in
 * before_. The tests then check that a good archive replaces the folder as a whole, that every
 * refused archive leaves both the snapshot and the folder's siblings unchanged, and how renaming,
 * cleanup of stale work and link rules behave.
 */
#include "app/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "support/minisign_tool.h"

namespace kivo {
namespace {

using testing::ScratchDir;

// One archive entry to write. The mode holds permission bits only; the file type comes from kind.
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
// Links get mode 0777, which snapshot later reports as "mode 511".
Entry symlink(std::string path, std::string target) {
  return {Entry::Kind::symlink, std::move(path), 0777, std::move(target)};
}
// Written with a regular-file type plus a hardlink target and no size, so no data follows its
// header.
Entry hardlink(std::string path, std::string target) {
  return {Entry::Kind::hardlink, std::move(path), 0644, std::move(target)};
}

// A .tar.gz written by libarchive, so that hostile entries can be made at will.
std::vector<uint8_t> tar_gz(const std::vector<Entry>& entries) {
  // A fixed 4 << 20 = 4194304 byte output buffer. archive_write_open_memory writes into it and
  // reports the bytes produced through used.
  std::vector<uint8_t> buffer(4 << 20);
  size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  // The restricted pax format, a variant of ustar, holds every entry kind used here.
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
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
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    // Only regular files carry data. Folders, links and fifos are header-only.
    if (e.kind == Entry::Kind::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // Trims the buffer to the bytes actually written, so an empty entry list still yields a valid
  // gzip stream.
  buffer.resize(used);
  return buffer;
}

// Everything under a folder: kind, permission bits and content of each entry, by relative path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // Each value is a string such as "mode 420 file text". Modes are masked to 07777 and printed in
  // decimal, so 0644 appears as 420.
  std::map<std::string, std::string> result;
  struct stat info {};
  ::lstat(root.c_str(), &info);
  // The root is recorded under "." so a change to the installation folder's own mode shows up in
  // comparisons.
  result["."] = "mode " + std::to_string(info.st_mode & 07777);
  // The iterator does not follow directory links by default, so a link is recorded by its target
  // text and is never entered.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::lstat(entry.path().c_str(), &info);
    std::string value = "mode " + std::to_string(info.st_mode & 07777);
    if (S_ISREG(info.st_mode)) value += " file " + testing::read_file(entry.path());
    if (S_ISDIR(info.st_mode)) value += " folder";
    if (S_ISLNK(info.st_mode))
      value += " link " + std::filesystem::read_symlink(entry.path()).string();
    // Keys are paths relative to the root, which makes trees under different roots comparable.
    result[entry.path().lexically_relative(root).string()] = value;
  }
  return result;
}

// The names are sorted, so comparisons do not depend on directory order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The archive as a file, where the updater keeps it; in a folder of its own.
std::filesystem::path archive_file(const ScratchDir& dir, const std::vector<uint8_t>& bytes) {
  // The archive lives in archives_, apart from dir_, so that names_in(dir_) sees only the
  // installation and anything the installer leaves beside it.
  auto path = dir / "archive.tar.gz";
  testing::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

class InstallTest : public ::testing::Test {
 protected:
  // The second field names the program. The "no program" and "program not executable" cases show
  // it must be an executable file at the top of the archive.
  Status install(const std::vector<uint8_t>& archive) {
    return install_update_bundle(archive_file(archives_, archive), {installed_, "kivo"});
  }

  void SetUp() override {
    // The installation sits alone in dir_, so any staging or backup folder left beside it would
    // show in names_in.
    installed_ = dir_ / "kivo";
    std::filesystem::create_directories(installed_ / "lib");
    testing::write_file(installed_ / "kivo", "old program");
    testing::write_file(installed_ / "lib" / "old.so", "old library");
    testing::write_file(installed_ / "only-in-old", "stale");
    ::chmod((installed_ / "kivo").c_str(), 0755);
    ::chmod(installed_.c_str(), 0750);
    // The reference state that every refused install must leave exactly as it was.
    before_ = snapshot(installed_);
  }

  ScratchDir dir_;
  ScratchDir archives_;
  std::filesystem::path installed_;
  std::map<std::string, std::string> before_;
};

TEST_F(InstallTest, GoodArchiveReplacesTheInstallation) {
  // Mixes explicit folders, a file whose parent folders are never listed, and a read-only folder
  // holding a read-only file.
  auto archive = tar_gz({
      folder("./", 0755),
      folder("./lib/", 0755),
      file("./kivo", "new program", 0755),
      file("./lib/new.so", "new library"),
      file("share/kivo/readme", "a file whose folders are not listed"),
      folder("locked", 0555),
      file("locked/data", "read-only", 0444),
  });
  auto result = install(archive);
  ASSERT_TRUE(result.has_value()) << result.error();

  // only-in-old and lib/old.so are absent, so the old tree is replaced, not merged. The "./" entry
  // sets the root to 0755, replacing 0750.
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
  // The archive has no "./" entry, so the root keeps its 0750 from SetUp.
  ASSERT_TRUE(install(tar_gz({file("kivo", "new", 0755)})).has_value());
  EXPECT_EQ(snapshot(installed_)["."], before_["."]);
}

TEST_F(InstallTest, RefusedArchivesLeaveTheInstallationUntouched) {
  // The 20000-byte file gives the truncated cases below a stream long enough to cut in the middle
  // of data.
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
      {"symbolic link inside", tar_gz({file("kivo", "x"), symlink("alias", "kivo")})},
      {"hard link", tar_gz({file("kivo", "x"), hardlink("other", "kivo")})},
      {"fifo", tar_gz({file("kivo", "x"), {Entry::Kind::fifo, "pipe", 0644}})},
      {"no files", tar_gz({folder("./"), folder("lib")})},
      {"empty", {}},
      {"not an archive", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}},
      {"file over a file's path", tar_gz({file("kivo", "x"), file("kivo/inner", "y")})},
      {"same file twice", tar_gz({file("kivo", "x"), file("kivo", "y")})},
      // The restart would find nothing to start.
      {"no program", tar_gz({file("lib/a.so", "lib"), file("bin/kivo", "x", 0755)})},
      {"program not executable", tar_gz({file("kivo", "x", 0644)})},
      {"program is a folder", tar_gz({folder("kivo"), file("kivo/kivo", "x", 0755)})},
  };
  // Cuts at half the size, at the size minus 9 (the 8-byte gzip trailer plus one byte), at 40
  // bytes and at 10 bytes.
  for (size_t length : {good.size() / 2, good.size() - 9, size_t{40}, size_t{10}}) {
    cases.push_back({"truncated to " + std::to_string(length),
                     std::vector<uint8_t>(good.begin(), good.begin() + length)});
  }
  // Each case must fail, leave the installation byte for byte as before_, and leave nothing beside
  // it.
  for (const auto& c : cases) {
    auto result = install(c.archive);
    EXPECT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(snapshot(installed_), before_) << c.name;
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"}) << c.name;
  }
  // The absolute entry must not have been written anywhere, not even at its own path.
  EXPECT_FALSE(std::filesystem::exists("/tmp/kivo-update-absolute"));
}

TEST_F(InstallTest, MissingInstallationIsAnError) {
  // The target folder does not exist, so the install fails and creates nothing in dir_.
  auto result = install_update_bundle(archive_file(archives_, tar_gz({file("kivo", "new", 0755)})),
                                      {dir_ / "absent", "kivo"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});
}

TEST_F(InstallTest, SwapByRenamesMovesInOrRestores) {
  // make_sibling_folder creates the staging folder next to installed_. The final names_in check
  // shows that swapping leaves neither it nor the old installation behind.
  auto staged = make_sibling_folder(installed_, "new");
  ASSERT_TRUE(staged.has_value());
  testing::write_file(*staged / "kivo", "new");
  ASSERT_TRUE(swap_in_by_renames(*staged, installed_).has_value());
  EXPECT_EQ(testing::read_file(installed_ / "kivo"), "new");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});

  // When the new folder cannot be moved in, the old one goes back to its place.
  auto now = snapshot(installed_);
  // The source path does not exist, so moving it in fails. The old installation must then be back
  // in place, unchanged.
  EXPECT_FALSE(swap_in_by_renames(dir_ / "vanished", installed_).has_value());
  EXPECT_EQ(snapshot(installed_), now);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"kivo"});
}

TEST_F(InstallTest, StaleWorkBesideTheInstallationIsRemovedUnlessInUse) {
  // What attempts killed half-way leave: a new folder (read-only inside) and a download.
  std::filesystem::create_directories(dir_ / ".kivo.new-a1B2c3" / "lib" / "locked");
  testing::write_file(dir_ / ".kivo.new-a1B2c3" / "lib" / "locked" / "x.so", "half");
  ::chmod((dir_ / ".kivo.new-a1B2c3" / "lib" / "locked").c_str(), 0555);
  testing::write_file(dir_ / ".kivo.download-Zz9Yy8", "half an archive");
  // One a running attempt still works in, and names that are none of the updater's.
  auto busy = make_sibling_folder(installed_, "new");
  ASSERT_TRUE(busy.has_value());
  auto lock = lock_work_item(*busy);
  ASSERT_TRUE(lock.has_value()) << lock.error();
  auto download = make_download_file(installed_);
  ASSERT_TRUE(download.has_value()) << download.error();
  // These names differ from the updater's patterns in the length of the suffix, the kind, the
  // prefix or the leading dot, and each must be kept.
  for (const char* name :
       {".kivo.new-short", ".kivo.old-a1B2c3", ".other.new-a1B2c3", "kivo.new-a1B2c3"}) {
    testing::write_file(dir_ / name, "not stale work");
  }

  remove_stale_work(installed_);
  std::vector<std::string> expected = {".kivo.new-short",
                                       ".kivo.old-a1B2c3",
                                       ".other.new-a1B2c3",
                                       busy->filename().string(),
                                       download->path().filename().string(),
                                       "kivo",
                                       "kivo.new-a1B2c3"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_.path()), expected);
  // Cleanup never touches the installation itself.
  EXPECT_EQ(snapshot(installed_), before_);

  // Once the attempt lets go, they are stale too.
  lock->close();
  std::string download_name = download->path().filename().string();
  { auto dropped = std::move(*download); }
  testing::write_file(dir_ / download_name, "left by a kill");
  remove_stale_work(installed_);
  EXPECT_FALSE(std::filesystem::exists(*busy));
  EXPECT_FALSE(std::filesystem::exists(dir_ / download_name));
}

// The shape of a macOS bundle with a framework, as the release build installs it.
void make_bundle(const std::filesystem::path& app) {
  auto framework = app / "Contents" / "Frameworks" / "QtCore.framework";
  std::filesystem::create_directories(app / "Contents" / "MacOS");
  std::filesystem::create_directories(framework / "Versions" / "A" / "Resources");
  testing::write_file(app / "Contents" / "MacOS" / "kivo", "program");
  ::chmod((app / "Contents" / "MacOS" / "kivo").c_str(), 0755);
  testing::write_file(app / "Contents" / "Info.plist", "plist");
  testing::write_file(framework / "Versions" / "A" / "QtCore", "library");
  testing::write_file(framework / "Versions" / "A" / "Resources" / "Info.plist", "plist");
  std::filesystem::create_directory_symlink("A", framework / "Versions" / "Current");
  std::filesystem::create_symlink("Versions/Current/QtCore", framework / "QtCore");
  std::filesystem::create_directory_symlink("Versions/Current/Resources", framework / "Resources");
  std::filesystem::create_symlink("../../../MacOS/kivo", framework / "Versions" / "A" / "kivo");
}

TEST(UnpackLinksTest, BundleWithFrameworkLinksUnpacksWhole) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "stage");
  make_bundle(dir / "stage" / "Kivo.app");
  // As scripts/release packs a bundle.
  ASSERT_EQ(testing::run(
                "(tar -C " + testing::quoted(dir / "stage") +
                " --owner=0 --group=0 --numeric-owner --sort=name -cf - Kivo.app | gzip -n -9 > " +
                testing::quoted(dir / "kivo.app.tar.gz") + ")"),
            0);
  std::filesystem::create_directory(dir / "holder");
  auto result = unpack_archive(dir / "kivo.app.tar.gz", dir / "holder", 0700,
                               ArchiveLinks::inside_top_folder);
  ASSERT_TRUE(result.has_value()) << result.error();
  auto unpacked = snapshot(dir / "holder");
  // The holder's own mode is 0700, not the stage's, so the roots are left out of the comparison.
  unpacked.erase(".");
  auto staged = snapshot(dir / "stage");
  staged.erase(".");
  EXPECT_EQ(unpacked, staged);
  // 511 is 0777, the mode a link is unpacked with.
  EXPECT_EQ(unpacked["Kivo.app/Contents/Frameworks/QtCore.framework/Versions/Current"],
            "mode 511 link A");
  EXPECT_TRUE(check_program(dir / "holder" / "Kivo.app", "Contents/MacOS/kivo").has_value());

  // The Linux release has no links: the same archive is refused there.
  std::filesystem::create_directory(dir / "linux");
  // The same bundle is refused when links are not allowed at all.
  EXPECT_FALSE(unpack_archive(dir / "kivo.app.tar.gz", dir / "linux", 0700, ArchiveLinks::refused)
                   .has_value());
}

TEST(UnpackLinksTest, LinksOutOfTheBundleAndEntriesThroughLinksAreRefused) {
  const Entry program = file("Kivo.app/Contents/MacOS/kivo", "program", 0755);
  struct Case {
    std::string name;
    std::vector<Entry> entries;
  };
  // Every case starts from a valid program. For "climbs out", a link at Kivo.app/Contents/up
  // pointing to ../.. resolves through Kivo.app to the top of the holder, which lies outside the
  // bundle.
  for (const auto& c : std::vector<Case>{
           {"absolute target", {program, symlink("Kivo.app/Contents/etc", "/etc")}},
           {"climbs out", {program, symlink("Kivo.app/Contents/up", "../..")}},
           {"climbs out deeper", {program, symlink("Kivo.app/Contents/MacOS/up", "../../../x")}},
           {"climbs back after a name", {program, symlink("Kivo.app/a", "Contents/../../..")}},
           {"empty target", {program, symlink("Kivo.app/empty", "")}},
           {"link beside the bundle", {program, symlink("Other.app", "Kivo.app")}},
           {"entry through a link",
            {program, folder("Kivo.app/A"), symlink("Kivo.app/Current", "A"),
             file("Kivo.app/Current/x", "through")}},
           {"entry through a link out",
            {program, symlink("Kivo.app/Contents/tmp", "../../../../../../tmp"),
             file("Kivo.app/Contents/tmp/kivo-update-through", "x")}},
           {"file over a link",
            {program, symlink("Kivo.app/c", "Contents"), file("Kivo.app/c", "x")}},
           {"folder over a link",
            {program, symlink("Kivo.app/c", "Contents"), folder("Kivo.app/c")}},
           {"link over a folder",
            {program, folder("Kivo.app/A"), symlink("Kivo.app/A", "Contents")}},
           {"hard link", {program, hardlink("Kivo.app/copy", "Kivo.app/Contents/MacOS/kivo")}},
       }) {
    // Each case gets a fresh scratch folder, so one case's partial output cannot affect the next.
    ScratchDir dir;
    auto archive = archive_file(dir, tar_gz(c.entries));
    std::filesystem::create_directory(dir / "holder");
    auto result = unpack_archive(archive, dir / "holder", 0700, ArchiveLinks::inside_top_folder);
    EXPECT_FALSE(result.has_value()) << c.name;
  }
  // The entry written through the escaping link must not exist outside the holder.
  EXPECT_FALSE(std::filesystem::exists("/tmp/kivo-update-through"));
}

}  // namespace
}  // namespace kivo
