/*
 * Tests the update schedule and single update attempts against a fake release service whose clock
 * moves only when the schedule sleeps or a check runs. FakeService holds what the endpoint serves:
 * the release description, the archive bytes, the public key and optional failures for each step.
 * It logs each step as "step@seconds". Every attempt asks the shell's updater factory for a fresh
 * ServiceUpdater, and all of them share that one FakeService. The signing keys and signatures are
 * made once for the whole suite. Each test gets a new shell, a new service and a scratch folder
 * for downloads. The tests cover timing, version gating, checks of the signed comment and the key,
 * dropped failures, restarts and the removal of downloaded files.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/install.h"
#include "app/update.h"
#include "app/updater_release.h"
#include "signals/title_signals.h"
#include "support/fake_shell.h"
#include "test_files.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;

// What the endpoint serves and what each step does, shared by the fresh updater of every attempt.
struct FakeService {
  std::chrono::seconds now{0};               // the test's clock, moved only by sleeps and steps
  std::chrono::seconds attempt_duration{7};  // how long a check takes
  std::string description;                   // the release description JSON
  std::vector<uint8_t> archive;
  std::filesystem::path installed;  // the downloads go beside it
  std::string public_key;
  // The keys used are "build", "check", "download" and "install". Each step looks its own key up
  // every time it runs.
  std::map<std::string, std::string> failures;  // step name -> error
  // Runs after the download is logged and before the failure check, so a test can change state in
  // the middle of an attempt.
  std::function<void()> during_download;
  std::vector<std::string> events;  // "check@20", "download@27 0.4.35", ...

  std::string at(std::string_view step) const {
    // With now at 20 s, at("check") gives "check@20".
    return std::string(step) + "@" + std::to_string(now.count());
  }
};

class ServiceUpdater : public Updater {
 public:
  ServiceUpdater(std::shared_ptr<FakeService> service, SemVer running)
      : service_(std::move(service)), running_(std::move(running)) {}

  std::expected<std::optional<UpdateRelease>, std::string> check() override {
    service_->events.push_back(service_->at("check"));
    // The clock moves after the check is logged, so the download and install of the same attempt
    // are logged 7 s later.
    service_->now += service_->attempt_duration;
    if (service_->failures.contains("check")) return std::unexpected(service_->failures["check"]);
    // The release is parsed against the running version and this platform's target. Its result
    // decides whether anything is downloaded.
    return parse_release_description(service_->description, running_, current_update_target());
  }
  std::expected<DownloadedArchive, std::string> download(const UpdateRelease& release) override {
    service_->events.push_back(service_->at("download") + " " + release.version.to_string());
    if (service_->during_download) service_->during_download();
    if (service_->failures.contains("download")) {
      return std::unexpected(service_->failures["download"]);
    }
    // The download file is made beside the installation, inside downloads_, which downloads_left
    // inspects.
    auto file = make_download_file(service_->installed);
    if (!file) return std::unexpected(file.error());
    test::write_file(file->path(), std::string(service_->archive.begin(), service_->archive.end()));
    return file;
  }
  std::string public_key() const override { return service_->public_key; }
  std::expected<void, std::string> install(const UpdateRelease& release,
                                           const std::filesystem::path& archive) override {
    service_->events.push_back(service_->at("install") + " " + release.version.to_string() + " " +
                               std::to_string(std::filesystem::file_size(archive)) + " bytes");
    if (service_->failures.contains("install")) {
      return std::unexpected(service_->failures["install"]);
    }
    return {};
  }

 private:
  std::shared_ptr<FakeService> service_;
  SemVer running_;
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  // The keys and signatures are built once and held through static pointers. TearDownTestSuite
  // frees them in reverse order.
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir();
    key_ = new test::MinisignKey(test::MinisignKey::make(*dir_, "release"));
    other_key_ = new test::MinisignKey(test::MinisignKey::make(*dir_, "other"));
    // Plain text stands in for the archive. install is faked, so it is never unpacked, only signed
    // and verified.
    test::write_file(*dir_ / "kivo.tar.gz", "the 0.4.35 archive");
    // Signs the archive with the real key and a comment offering 0.4.35 for this platform, which
    // matches the default offer in SetUp.
    signature_ = new std::string(sign(*key_, signed_comment("0.4.35")));
    other_signature_ = new std::string(sign(*other_key_, signed_comment("0.4.35")));
  }
  static void TearDownTestSuite() {
    delete other_signature_;
    delete signature_;
    delete other_key_;
    delete key_;
    delete dir_;
  }

  // The trusted comment scripts/release writes.
  static std::string signed_comment(std::string_view version,
                                    std::string_view target = current_update_target()) {
    // For version 0.4.35 and a target T this gives "kivo 0.4.35 T kivo-0.4.35-T.tar.gz".
    return "kivo " + std::string(version) + " " + std::string(target) + " kivo-" +
           std::string(version) + "-" + std::string(target) + ".tar.gz";
  }
  static std::string sign(const test::MinisignKey& key, const std::string& comment) {
    return test::to_base64(key.sign(*dir_ / "kivo.tar.gz", /*legacy=*/false, comment));
  }

  void SetUp() override {
    testing::reset_process_statics();
    shell_ = FakeShell::create();
    service_ = std::make_shared<FakeService>();
    service_->archive = test::read_bytes(*dir_ / "kivo.tar.gz");
    service_->installed = downloads_.path() / "kivo";
    service_->public_key = key_->public_base64();
    // By default 0.4.35 is offered with a matching signature. Tests override this with offer().
    offer("0.4.35", *signature_);
    shell_->set_updater_factory([this]() -> std::expected<std::unique_ptr<Updater>, std::string> {
      // The build is logged before its failure is checked, so a failed build still appears as an
      // event.
      service_->events.push_back(service_->at("build"));
      if (service_->failures.contains("build")) return std::unexpected(service_->failures["build"]);
      // The running version comes from the shell's package context. Offers are compared against
      // it.
      return std::make_unique<ServiceUpdater>(service_, shell_->context().package.version);
    });
  }
  void TearDown() override { testing::reset_process_statics(); }

  void offer(std::string_view version, std::string_view signature) {
    // The platforms object is keyed by this platform's target. The url is never fetched, because
    // download() serves the archive bytes directly.
    service_->description = R"({"version": ")" + std::string(version) +
                            R"(", "notes": "", "pub_date": "2025-03-01T12:00:00Z", "platforms": )"
                            R"({")" +
                            std::string(current_update_target()) +
                            R"(": {"url": "https://kivoapp.example/kivo.tar.gz", "signature": ")" +
                            std::string(signature) + R"("}}})";
  }

  // Runs the schedule on the test's clock; every sleep is recorded and moves the clock.
  void run(size_t attempts) {
    // attempts caps how many attempts the schedule makes before returning.
    run_update_schedule(
        shell_->handle(),
        [this](std::chrono::nanoseconds duration) {
          // Durations are truncated to whole seconds, both for the record and for the clock.
          sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration));
          service_->now += std::chrono::duration_cast<std::chrono::seconds>(duration);
          // The hook runs after the clock has moved, so it sees the time at which the next attempt
          // will start.
          if (on_sleep_) on_sleep_();
        },
        attempts);
  }

  std::vector<std::string> events_named(std::string_view step) const {
    std::vector<std::string> found;
    for (const auto& event : service_->events) {
      if (event.starts_with(step)) found.push_back(event);
    }
    return found;
  }

  static inline test::ScratchDir* dir_ = nullptr;
  static inline test::MinisignKey* key_ = nullptr;
  static inline test::MinisignKey* other_key_ = nullptr;
  static inline std::string* signature_ = nullptr;
  static inline std::string* other_signature_ = nullptr;

  // Nothing an attempt downloads outlives it.
  std::vector<std::string> downloads_left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(downloads_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Holds the installation path and therefore every download file. downloads_left lists whatever
  // is still in it.
  test::ScratchDir downloads_;
  std::shared_ptr<FakeShell> shell_;
  std::shared_ptr<FakeService> service_;
  std::vector<std::chrono::seconds> sleeps_;
  std::function<void()> on_sleep_;
};

TEST_F(UpdateFlowTest, ChecksAt20SecondsThen1800SecondsAfterEachAttemptEnds) {
  offer("0.4.34", *signature_);  // the running version: nothing to do
  // Trace: sleep 20 → 20, check → 27; sleep 1800 → 1827, check → 1834; sleep 1800 → 3634.
  run(3);
  // Each check takes 7 s; the pause counts from the end of the attempt.
  EXPECT_EQ(events_named("check"),
            (std::vector<std::string>{"check@20", "check@1827", "check@3634"}));
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::seconds>{20s, 1800s, 1800s}));
  EXPECT_TRUE(events_named("download").empty());
  EXPECT_EQ(shell_->restarts(), 0);
  // Every attempt runs on the shared runtime and builds a fresh updater.
  EXPECT_EQ(std::ranges::count(shell_->ops(), "block_on"), 3);
  EXPECT_EQ(events_named("build").size(), 3u);
}

TEST_F(UpdateFlowTest, OnlyAHigherVersionIsDownloaded) {
  // A pre-release of the running version counts as lower, so it is not offered either.
  for (const char* version : {"0.4.34", "0.4.33", "0.4.34-rc.1"}) {
    service_->events.clear();
    offer(version, *signature_);
    EXPECT_EQ(check_and_install_update(shell_->handle()), UpdateAttempt::no_update) << version;
    EXPECT_TRUE(events_named("download").empty()) << version;
  }
}

TEST_F(UpdateFlowTest, InCallAtTheAttemptMakesNoRequestUntilAfterThePause) {
  IN_CALL.store(true);
  // The call ends right after the first attempt; the next one still waits for the full pause.
  on_sleep_ = [this] {
    // The first wake leaves now at exactly 20 s, so the call is still on and the attempt at 20 is
    // skipped without even building an updater. The second wake at 1820 s ends the call.
    if (service_->now > 20s) IN_CALL.store(false);
  };
  run(2);
  // The whole attempt happens at 1820: build and check, then download and install 7 s later.
  EXPECT_EQ(service_->events,
            (std::vector<std::string>{"build@1820", "check@1820", "download@1827 0.4.35",
                                      "install@1827 0.4.35 18 bytes"}));
  EXPECT_EQ(shell_->restarts(), 1);
}

TEST_F(UpdateFlowTest, InstallsAVerifiedReleaseAndRestarts) {
  // A call that begins during the download does not stop the attempt.
  service_->during_download = [] { IN_CALL.store(true); };
  run(5);
  EXPECT_EQ(service_->events,
            (std::vector<std::string>{"build@20", "check@20", "download@27 0.4.35",
                                      "install@27 0.4.35 18 bytes"}));
  EXPECT_EQ(shell_->restarts(), 1);
  EXPECT_EQ(shell_->ops().back(), "restart");
  // After the restart has been asked for, no further attempt is made.
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::seconds>{20s}));
  EXPECT_TRUE(downloads_left().empty());
}

TEST_F(UpdateFlowTest, InstallsOnlyWhatTheSignedCommentSaysTheOfferIs) {
  const std::string target(current_update_target());
  // Picks a target guaranteed to differ from this platform's.
  const std::string other_target = target.starts_with("linux") ? "darwin-x86_64" : "linux-x86_64";
  struct Case {
    std::string name;
    std::string offered;
    std::string comment;
  };
  for (const auto& c : std::vector<Case>{
           // The running version's real archive offered as a newer one, a rollback.
           {"replayed older archive", "9.9.9", signed_comment("0.4.34")},
           {"another newer version", "0.4.36", signed_comment("0.4.35")},
           {"build metadata differs", "0.4.35+b.2", signed_comment("0.4.35+b.1")},
           {"another platform's archive", "0.4.35", signed_comment("0.4.35", other_target)},
           {"another product", "0.4.35",
            "kivo-helper 0.4.35 " + target + " kivo-0.4.35-" + target + ".tar.gz"},
           {"not a release comment", "0.4.35", "release"},
           {"no archive name", "0.4.35", "kivo 0.4.35 " + target},
           {"extra field", "0.4.35", signed_comment("0.4.35") + " extra"},
           {"double space", "0.4.35", "kivo  0.4.35 " + target + " kivo.tar.gz"},
       }) {
    service_->events.clear();
    // Each case signs the real archive with the real key. Only the signed comment disagrees with
    // the offer, so the download happens but the install must not.
    offer(c.offered, sign(*key_, c.comment));
    auto result = check_and_install_update(shell_->handle());
    EXPECT_FALSE(result.has_value()) << c.name;
    // Exactly one download and no install prove the refusal came after downloading. The downloaded
    // file must still be removed.
    EXPECT_EQ(events_named("download").size(), 1u) << c.name;
    EXPECT_TRUE(events_named("install").empty()) << c.name;
    EXPECT_TRUE(downloads_left().empty()) << c.name;
  }
  EXPECT_EQ(shell_->restarts(), 0);

  // The same archive signed as what it is offered as goes through.
  offer("0.4.36", sign(*key_, signed_comment("0.4.36")));
  // The same archive, signed with a comment naming 0.4.36, matches the offer and leads to a
  // restart.
  EXPECT_EQ(check_and_install_update(shell_->handle()), UpdateAttempt::restarting);
  EXPECT_EQ(shell_->restarts(), 1);
}

TEST_F(UpdateFlowTest, SignatureByAnotherKeyIsRefusedAndDownloadedAgainAfterThePause) {
  offer("0.4.35", *other_signature_);
  run(2);
  // Trace: download at 27, refused; sleep 1800 → 1827, check → 1834, downloaded again.
  EXPECT_EQ(events_named("download"),
            (std::vector<std::string>{"download@27 0.4.35", "download@1834 0.4.35"}));
  EXPECT_TRUE(events_named("install").empty());
  EXPECT_EQ(shell_->restarts(), 0);
  // A direct attempt reports the refusal as this error text.
  EXPECT_EQ(check_and_install_update(shell_->handle()),
            std::unexpected(std::string("signature was made with another key")));
}

TEST_F(UpdateFlowTest, AFailureAtAnyStepIsDroppedAndTheNextAttemptFollows) {
  struct Case {
    std::string step;
    std::vector<std::string> steps_per_attempt;  // what one failing attempt does
  };
  for (const auto& [step, expected_steps] : std::vector<Case>{
           {"build", {"build"}},
           {"check", {"build", "check"}},
           {"download", {"build", "check", "download"}},
           {"verify", {"build", "check", "download"}},
           {"install", {"build", "check", "download", "install"}},
       }) {
    // SetUp runs again by hand so each step gets a fresh shell and service. sleeps_ is not reset
    // by it, so it is cleared at the end of the loop.
    SetUp();
    if (step == "verify") {
      // One extra byte breaks the signature. Verification logs no event of its own, so the attempt
      // ends after the download.
      service_->archive.push_back('!');  // the signature no longer matches
    } else {
      service_->failures[step] = step + " failed";
    }
    // One direct attempt fails first. Its events and clock are then reset so the scheduled run
    // starts from zero.
    EXPECT_FALSE(check_and_install_update(shell_->handle()).has_value()) << step;
    service_->events.clear();
    service_->now = 0s;

    run(2);
    std::vector<std::string> names;
    // Drops the "@seconds" part, so only the order of the steps is compared.
    for (const auto& event : service_->events) names.push_back(event.substr(0, event.find('@')));
    std::vector<std::string> twice = expected_steps;
    twice.insert(twice.end(), expected_steps.begin(), expected_steps.end());
    // Both scheduled attempts must take the same steps, which shows the first failure did not stop
    // the second attempt.
    EXPECT_EQ(names, twice) << step;
    EXPECT_EQ(sleeps_, (std::vector<std::chrono::seconds>{20s, 1800s})) << step;
    EXPECT_EQ(shell_->restarts(), 0) << step;
    EXPECT_TRUE(downloads_left().empty()) << step;
    sleeps_.clear();
  }
}

}  // namespace
}  // namespace kivo
