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

  // The destination the handler picks for a proposal.
  fs::path destination_for(const fs::path& proposal) {
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::requested;
    event.url = "https://kivoapp.example/file";
    event.destination = proposal;
    EXPECT_TRUE(handle_download_event(shell_->handle(), event));
    return event.destination;
  }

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
