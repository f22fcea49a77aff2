/*
 * Tests the URL allow-list and how the main-navigation and new-window handlers treat allowed and
 * refused URLs. is_allowed_url decides on scheme and host alone, and the two handlers keep allowed
 * URLs in the shell whoever starts them. A refused URL is handed to the system only for safe
 * schemes and only when the user, not the page, asked. The fake shell records each URL handed over
 * in opened_urls, which the tests read to see what left the shell.
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivo/build_config.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

// The hosts below are this build's defaults; the table is only meaningful for them.
class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body, so with any other origin, auth domain or music
    // host no case of this suite runs.
    if (build::SERVICE_ORIGIN != "https://kivoapp.example" ||
        build::AUTH_DOMAIN != "firebaseapp.com" || build::MUSIC_HOST != "spotify.com") {
      GTEST_SKIP() << "the allow-list table is written for the default build configuration";
    }
  }

  // Parses a case's URL; a failed parse is reported as a test failure and about:invalid is
  // returned instead, so the loop goes on and never dereferences an empty optional.
  static Url url(std::string_view text) {
    std::optional<Url> parsed = parse_url(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *parse_url("about:invalid");
  }

  // Each test starts with a fresh fake shell, so opened_urls holds only what that test handed
  // over.
  std::shared_ptr<testing::FakeShell> shell_ = testing::FakeShell::create();
};

TEST_F(Navigation, AllowListTakesSchemeAndHostOnly) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      // the service origin: any port, path, query, fragment or user information
      {"https://kivoapp.example/app", true},
      {"https://kivoapp.example:8443/x?y#z", true},
      {"https://user:pw@kivoapp.example/", true},
      {"HTTPS://KivoApp.EXAMPLE/App", true},
      {"https://www.kivoapp.example/", true},
      {"https://a.b.kivoapp.example/", true},
      {"http://kivoapp.example/app", false},
      {"https://evilkivoapp.example/", false},
      {"https://kivoapp.example./", false},
      {"https://kivoapp.example.evil.test/", false},
      {"https://kivoapp.example@evil.test/", false},
      // sign-in providers: exact hosts only, or the projects under the auth domain
      {"https://accounts.google.com/o/oauth2", true},
      {"https://appleid.apple.com/auth", true},
      {"https://idmsa.apple.com/", true},
      {"https://x.accounts.google.com/", false},
      {"https://mail.google.com/", false},
      {"https://www.apple.com/", false},
      {"https://kivo-prod.firebaseapp.com/__/auth/handler", true},
      {"https://firebaseapp.com/", false},
      {"https://notfirebaseapp.com/", false},
      // the music service and its subdomains
      {"https://spotify.com/", true},
      {"https://open.spotify.com/track/1", true},
      {"https://accounts.spotify.com/", true},
      {"https://myspotify.com/", false},
      // internationalised domains compare in their ASCII form
      {"https://b\xC3\xBC"
       "cher.kivoapp.example/",
       true},
      {"https://kivoapp.\xC3\xA9xample/", false},
      // IP addresses and missing hosts
      {"https://127.0.0.1/", false},
      {"https://[::1]/", false},
      {"https://0x7f000001/", false},
      // schemes: about, blob and data whatever follows; everything else refused
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:https://evil.test/uuid", true},
      {"data:text/html,<script>1</script>", true},
      {"file:///etc/passwd", false},
      {"mailto:a@kivoapp.example", false},
      {"tel:+4912345", false},
      {"kivo://rooms/42", false},
      {"javascript:alert(1)", false},
      {"wss://kivoapp.example/", false},
      {"ftp://kivoapp.example/", false},
  };
  // Streaming the URL names the failing row, since all rows share one assertion.
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_url(url(c.url)), c.allowed) << c.url;
  }
}

TEST_F(Navigation, RefusedUrlsTheUserAskedForAreHandedToTheSystemOnlyForSafeSchemes) {
  struct Case {
    std::string_view url;
    bool handed_over;
  };
  const std::vector<Case> cases = {
      {"http://kivoapp.example/app", true},
      {"https://evil.test/phish", true},
      {"mailto:a@b.example", true},
      {"tel:+4912345", true},
      {"kivo://rooms/42", true},
      {"steam://rungameid/570", true},
      {"com.epicgames.launcher://apps/fn?action=launch", true},
      {"file:///Applications/Calculator.app", false},
      {"smb://server/share", false},
      {"javascript:alert(1)", false},
      {"vscode://file/etc/passwd", false},
      {"ftp://files.example/", false},
  };
  for (const Case& c : cases) {
    Url refused = url(c.url);
    // Whether or not the URL goes to the system, a refused main navigation returns false and a
    // refused new window is denied.
    EXPECT_FALSE(handle_main_navigation(shell_->handle(), refused, Initiator::user)) << c.url;
    EXPECT_EQ(handle_new_window(shell_->handle(), refused, NewWindowFeatures{}, Initiator::user),
              NewWindowResponse::deny)
        << c.url;
    std::vector<std::string> expected;
    if (c.handed_over) expected = {refused.href(), refused.href()};
    EXPECT_EQ(shell_->opened_urls(), expected) << c.url;
    // A new shell per case keeps the next case's expected list from including earlier URLs.
    shell_ = testing::FakeShell::create();
  }
}

// A page or frame that navigates itself, or opens windows from a script, in a loop must not
// launch another application each time: without the user's action a refused URL is only
// cancelled.
TEST_F(Navigation, RefusedUrlsThePageAskedForOnItsOwnAreOnlyCancelled) {
  for (std::string_view text :
       {"https://evil.test/phish", "mailto:a@b.example", "kivo://rooms/1"}) {
    Url refused = url(text);
    // Twenty attempts per URL, sixty per handler over the three URLs, show that repetition never
    // turns a page's refused request into an opened URL.
    for (int i = 0; i < 20; ++i) {
      EXPECT_FALSE(handle_main_navigation(shell_->handle(), refused, Initiator::page)) << text;
      EXPECT_EQ(handle_new_window(shell_->handle(), refused, NewWindowFeatures{}, Initiator::page),
                NewWindowResponse::deny)
          << text;
    }
  }
  EXPECT_TRUE(shell_->opened_urls().empty());
}

TEST_F(Navigation, AllowedUrlsStayInTheShellWhoeverAsks) {
  // Both initiators share one shell, so the final empty check covers user and page requests
  // together.
  for (Initiator initiator : {Initiator::user, Initiator::page}) {
    for (std::string_view text :
         {"https://kivoapp.example/app?x", "about:blank", "https://open.spotify.com/"}) {
      EXPECT_TRUE(handle_main_navigation(shell_->handle(), url(text), initiator)) << text;
      EXPECT_EQ(handle_new_window(shell_->handle(), url(text), NewWindowFeatures{}, initiator),
                NewWindowResponse::allow)
          << text;
    }
  }
  EXPECT_TRUE(shell_->opened_urls().empty());
}

}  // namespace
}  // namespace kivo
