#include "app/downloads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_shell.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kivo-downloads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "Downloads";
    fs::create_directory(folder_);
    shell_->set_download_dir(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }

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

  // The destination the handler picks for a proposal.
  fs::path destination_for(const fs::path& proposal) { return request(proposal).destination; }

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

// Two downloads of the same name at once: the first holds its name with an empty file until the
// engine replaces it, so the second gets the next number instead of the same file.
TEST_F(Downloads, ARequestHoldsItsNameForTheDownload) {
  DownloadEvent first = request("/tmp/same.txt");
  DownloadEvent second = request("/tmp/same.txt");
  EXPECT_EQ(first.destination, folder_ / "same.txt");
  EXPECT_EQ(second.destination, folder_ / "same (2).txt");
  EXPECT_TRUE(first.reserved && second.reserved);
  for (const DownloadEvent& held : {first, second}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(held.destination))) << held.destination;
    EXPECT_EQ(fs::file_size(held.destination), 0u) << held.destination;
  }
}

TEST_F(Downloads, ANameThatCannotBeProbedIsUsedWithoutBeingHeld) {
  const std::string long_name = std::string(300, 'a') + ".txt";
  DownloadEvent event = request(long_name);
  EXPECT_EQ(event.destination, folder_ / long_name);
  EXPECT_FALSE(event.reserved);
  // The plain name handed back when every number is taken belongs to someone else.
  touch("b.bin");
  for (int n = 2; n <= 999; ++n) touch("b (" + std::to_string(n) + ").bin");
  EXPECT_FALSE(request("b.bin").reserved);
}

// A download that did not complete gives its name back; what is not our empty file stays.
TEST_F(Downloads, AFailedDownloadLetsGoOfTheNameItHeld) {
  struct Case {
    std::string content;  // what is at the destination when the download ends; "-": nothing
    bool reserved;
    bool success;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"", true, false, false},  // cancelled or failed: the empty reservation goes
      {"", false, false, true},  // not ours: a failed download never removes a file
      {"the user's", true, false, true},
      {"", true, true, true},  // an empty file downloaded in full
      {"-", true, false, false},
  };
  for (const Case& c : cases) {
    const fs::path target = folder_ / "file.txt";
    fs::remove(target);
    if (c.content != "-") std::ofstream(target) << c.content;
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::finished;
    event.destination = target;
    if (c.success) event.path = target;
    event.success = c.success;
    event.reserved = c.reserved;
    EXPECT_TRUE(handle_download_event(shell_->handle(), event));
    EXPECT_EQ(fs::exists(target), c.kept) << c.content << " " << c.reserved << c.success;
  }
  // Nor a link someone put in its place.
  const fs::path link = folder_ / "link.txt";
  fs::create_symlink(folder_ / "elsewhere", link);
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::finished;
  event.destination = link;
  event.reserved = true;
  EXPECT_TRUE(handle_download_event(shell_->handle(), event));
  EXPECT_TRUE(fs::is_symlink(link));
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
