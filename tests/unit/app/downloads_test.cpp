#include "app/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/fake_shell.h"
#include "support/scratch_dir.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    folder_ = root_ / "Downloads";
    fs::create_directory(folder_);
    shell_->set_download_dir(folder_);
  }

  void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

  // The requested event as the handler leaves it.
  DownloadEvent request(const fs::path& proposal) {
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::requested;
    event.url = "https://kivoapp.example/file";
    event.destination = proposal;
    EXPECT_TRUE(handle_download_event(shell_->handle(), event));
    return event;
  }

  // The finished event of a requested download, as the handler leaves it: the engine wrote "the
  // download" to the private file, and the download ended as `success` says.
  DownloadEvent finish(DownloadEvent event, bool success,
                       const std::shared_ptr<testing::FakeShell>& shell = nullptr) {
    if (event.partial) testing::write_file(*event.partial, "the download");
    event.kind = DownloadEvent::Kind::finished;
    event.success = success;
    if (success) event.path = event.partial;
    EXPECT_TRUE(handle_download_event((shell ? shell : shell_)->handle(), event));
    return event;
  }

  // The destination the handler picks for a proposal.
  fs::path destination_for(const fs::path& proposal) { return request(proposal).destination; }

  testing::ScratchDir scratch_;
  fs::path root_;
  fs::path folder_;
  std::shared_ptr<testing::FakeShell> shell_ = testing::FakeShell::create();
};

TEST_F(Downloads, AFreeNameIsUsedAsItIsInTheDownloadsFolder) {
  EXPECT_EQ(destination_for("/var/tmp/webview/report.pdf"), folder_ / "report.pdf");
}

TEST_F(Downloads, ATakenNameGetsTheFirstFreeNumberFromTwo) {
  touch("report.pdf");
  touch("report (2).pdf");
  touch("report (3).pdf");
  touch("report (1).pdf");
  EXPECT_EQ(destination_for("report.pdf"), folder_ / "report (4).pdf");
}

TEST_F(Downloads, TheNumberGoesBetweenStemAndLastExtension) {
  struct Case {
    std::string name;
    std::string numbered;
  };
  const std::vector<Case> cases = {
      {"archive.tar.gz", "archive.tar (2).gz"},
      {".profile", ".profile (2)"},
      {"notes.", "notes (2)."},
      {"README", "README (2)"},
      {"..hidden", ". (2).hidden"},
  };
  for (const Case& c : cases) {
    touch(c.name);
    EXPECT_EQ(destination_for(c.name), folder_ / c.numbered) << c.name;
  }
}

TEST_F(Downloads, AProposalWithoutAUsableNameBecomesTheFallbackName) {
  for (const fs::path proposal :
       {fs::path("/var/tmp/dir/"), fs::path(".."), fs::path("a/.."), fs::path("."), fs::path("")}) {
    EXPECT_EQ(destination_for(proposal), folder_ / "kivo-download") << proposal;
    fs::remove(folder_ / "kivo-download");
  }
  touch("kivo-download");
  EXPECT_EQ(destination_for("/var/tmp/"), folder_ / "kivo-download (2)");
}

TEST_F(Downloads, OnlyTheLastComponentCountsSoTheFileStaysInTheFolder) {
  EXPECT_EQ(destination_for("../../etc/cron.d/job"), folder_ / "job");
  // Bytes that are not UTF-8 become replacement characters.
  EXPECT_EQ(destination_for("/x/caf\xE9.txt"), folder_ / "caf\xEF\xBF\xBD.txt");
}

TEST_F(Downloads, ADanglingLinkCountsAsTaken) {
  fs::create_symlink(root_ / "elsewhere" / "target.pdf", folder_ / "report.pdf");
  EXPECT_EQ(destination_for("report.pdf"), folder_ / "report (2).pdf");
}

TEST_F(Downloads, WhenEveryNumberIsTakenThePlainNameIsHandedBack) {
  touch("a.bin");
  for (int n = 2; n <= 999; ++n) touch("a (" + std::to_string(n) + ").bin");
  EXPECT_EQ(destination_for("a.bin"), folder_ / "a.bin");
  fs::remove(folder_ / "a (999).bin");
  EXPECT_EQ(destination_for("a.bin"), folder_ / "a (999).bin");
}

// Two downloads of the same name at once: the first holds its name with an empty file until it
// has finished, so the second gets the next number instead of the same file. Each is written to a
// hidden file of its own beside them, never to a name the user could have chosen.
TEST_F(Downloads, ARequestHoldsItsNameAndWritesToAPrivateFile) {
  DownloadEvent first = request("/tmp/same.txt");
  DownloadEvent second = request("/tmp/same.txt");
  EXPECT_EQ(first.destination, folder_ / "same.txt");
  EXPECT_EQ(second.destination, folder_ / "same (2).txt");
  for (const DownloadEvent& held : {first, second}) {
    ASSERT_TRUE(held.reservation && held.partial) << held.destination;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(held.destination))) << held.destination;
    EXPECT_EQ(fs::file_size(held.destination), 0u) << held.destination;
    EXPECT_EQ(held.partial->parent_path(), folder_);
    EXPECT_TRUE(held.partial->filename().string().starts_with(".kivo-")) << *held.partial;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*held.partial))) << *held.partial;
  }
  EXPECT_NE(first.partial, second.partial);
}

TEST_F(Downloads, ANameThatCannotBeProbedIsUsedWithoutBeingHeld) {
  const std::string long_name = std::string(300, 'a') + ".txt";
  DownloadEvent event = request(long_name);
  EXPECT_EQ(event.destination, folder_ / long_name);
  EXPECT_FALSE(event.reservation);
  // The plain name handed back when every number is taken belongs to someone else.
  touch("b.bin");
  for (int n = 2; n <= 999; ++n) touch("b (" + std::to_string(n) + ").bin");
  EXPECT_FALSE(request("b.bin").reservation);
}

// What the user may do at a download's name while it runs, and where the finished download then
// lands: it takes its name only while that is still the empty file held for it, or nothing.
TEST_F(Downloads, AFinishedDownloadTakesItsNameOnlyWhileTheNameIsStillItsOwn) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& name)> meanwhile;
    std::string lands_as;
    std::optional<std::string>
        left_at_name;  // what the name then holds when it is not the download
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, "notes.txt", std::nullopt},
      {"saved over it",
       [this](const fs::path& name) {
         testing::write_file(root_ / "saving", "the user's notes");
         fs::rename(root_ / "saving", name);
       },
       "notes (2).txt", "the user's notes"},
      {"removed it", [](const fs::path& name) { fs::remove(name); }, "notes.txt", std::nullopt},
      {"wrote into it", [](const fs::path& name) { testing::write_file(name, "written in place"); },
       "notes (2).txt", "written in place"},
      {"put an empty file there",
       [this](const fs::path& name) {
         testing::write_file(root_ / "saving", "");
         fs::rename(root_ / "saving", name);
       },
       "notes (2).txt", ""},
      {"put a link there",
       [this](const fs::path& name) {
         fs::remove(name);
         fs::create_symlink(root_ / "nowhere", name);
       },
       "notes (2).txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    std::shared_ptr<testing::FakeShell> shell = testing::FakeShell::create();
    shell->set_download_dir(folder_);
    DownloadEvent event = request("notes.txt");
    c.meanwhile(event.destination);
    DownloadEvent finished = finish(std::move(event), true, shell);
    EXPECT_EQ(finished.path, folder_ / c.lands_as);
    EXPECT_EQ(testing::read_file(folder_ / c.lands_as), "the download");
    EXPECT_EQ(shell->revealed_items(), std::vector<fs::path>{folder_ / c.lands_as});
    if (c.left_at_name) EXPECT_EQ(testing::read_file(folder_ / "notes.txt"), *c.left_at_name);
    if (c.what == "put a link there") EXPECT_TRUE(fs::is_symlink(folder_ / "notes.txt"));
    EXPECT_FALSE(fs::exists(*finished.partial));
  }
}

// A numbered destination that is taken meanwhile gives way to the next free name in the usual
// order, counted from the plain name.
TEST_F(Downloads, ADownloadThatLosesItsNumberedNameTakesTheNextFreeOne) {
  touch("same.txt");
  DownloadEvent event = request("same.txt");
  ASSERT_EQ(event.destination, folder_ / "same (2).txt");
  testing::write_file(root_ / "saving", "mine");
  fs::rename(root_ / "saving", event.destination);
  EXPECT_EQ(finish(std::move(event), true).path, folder_ / "same (3).txt");
  EXPECT_EQ(testing::read_file(folder_ / "same (2).txt"), "mine");
}

// When every name is taken by the time the download has finished, it is dropped rather than
// replacing anything.
TEST_F(Downloads, ADownloadWithNoFreeNameLeftReplacesNothing) {
  DownloadEvent event = request("a.bin");
  ASSERT_EQ(event.destination, folder_ / "a.bin");
  fs::remove(folder_ / "a.bin");
  for (int n = 1; n <= 999; ++n) touch(n == 1 ? "a.bin" : "a (" + std::to_string(n) + ").bin");
  DownloadEvent finished = finish(std::move(event), true);
  EXPECT_FALSE(finished.path);
  EXPECT_TRUE(shell_->revealed_items().empty());
  EXPECT_FALSE(fs::exists(*finished.partial));
  EXPECT_EQ(testing::read_file(folder_ / "a.bin"), "x");
  EXPECT_EQ(testing::read_file(folder_ / "a (999).bin"), "x");
}

// A download that did not complete leaves neither its private file nor the name it held; a file
// the user put at that name stays.
TEST_F(Downloads, AFailedDownloadLetsGoOfWhatItHeld) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& name)> meanwhile;
    bool name_kept;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, false},
      {"saved over it",
       [this](const fs::path& name) {
         testing::write_file(root_ / "saving", "");
         fs::rename(root_ / "saving", name);
       },
       true},
      {"wrote into it", [](const fs::path& name) { testing::write_file(name, "mine"); }, true},
      {"put a link there",
       [this](const fs::path& name) {
         fs::remove(name);
         fs::create_symlink(root_ / "nowhere", name);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadEvent event = request("file.txt");
    c.meanwhile(event.destination);
    DownloadEvent finished = finish(std::move(event), false);
    EXPECT_EQ(fs::exists(fs::symlink_status(finished.destination)), c.name_kept);
    EXPECT_FALSE(fs::exists(*finished.partial));
    EXPECT_TRUE(shell_->revealed_items().empty());
    fs::remove(finished.destination);
  }
  // A name that was never held is not let go of.
  touch("other.txt");
  DownloadEvent other;
  other.kind = DownloadEvent::Kind::finished;
  other.destination = folder_ / "other.txt";
  EXPECT_TRUE(handle_download_event(shell_->handle(), other));
  EXPECT_TRUE(fs::exists(folder_ / "other.txt"));
}

TEST(MoveWithoutReplacing, MovesOnlyToAFreeName) {
  testing::ScratchDir scratch;
  const fs::path from = scratch.path() / "from";
  const fs::path to = scratch.path() / "to";
  struct Case {
    std::string what;
    std::function<void()> make_target;
    std::error_code expected;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, {}},
      {"a file", [&] { testing::write_file(to, "there"); },
       std::make_error_code(std::errc::file_exists)},
      {"an empty file", [&] { testing::write_file(to, ""); },
       std::make_error_code(std::errc::file_exists)},
      {"a dangling link", [&] { fs::create_symlink(scratch.path() / "nowhere", to); },
       std::make_error_code(std::errc::file_exists)},
      {"a folder", [&] { fs::create_directory(to); }, std::make_error_code(std::errc::file_exists)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(to);
    testing::write_file(from, "moved");
    c.make_target();
    EXPECT_EQ(move_without_replacing(from, to), c.expected);
    if (!c.expected) {
      EXPECT_EQ(testing::read_file(to), "moved");
      EXPECT_FALSE(fs::exists(from));
    } else {
      EXPECT_EQ(testing::read_file(from), "moved");
      if (c.what == "a file") EXPECT_EQ(testing::read_file(to), "there");
    }
  }
  fs::remove(from);
  EXPECT_EQ(move_without_replacing(from, scratch.path() / "else"),
            std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST_F(Downloads, WithoutADownloadsFolderTheProposalStays) {
  std::shared_ptr<testing::FakeShell> no_folder = testing::FakeShell::create();
  DownloadEvent event;
  event.destination = "/var/tmp/webview/report.pdf";
  EXPECT_TRUE(handle_download_event(no_folder->handle(), event));
  EXPECT_EQ(event.destination, "/var/tmp/webview/report.pdf");
}

TEST_F(Downloads, OnlyASuccessfulFinishedDownloadWithAPathIsRevealed) {
  struct Case {
    std::optional<fs::path> path;
    bool success;
    bool revealed;
  };
  const std::vector<Case> cases = {
      {folder_ / "report.pdf", true, true},
      {folder_ / "report.pdf", false, false},
      {std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    std::shared_ptr<testing::FakeShell> shell = testing::FakeShell::create();
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::finished;
    event.path = c.path;
    event.success = c.success;
    EXPECT_TRUE(handle_download_event(shell->handle(), event));
    std::vector<fs::path> expected;
    if (c.revealed) expected.push_back(*c.path);
    EXPECT_EQ(shell->revealed_items(), expected);
  }
}

}  // namespace
}  // namespace kivo
