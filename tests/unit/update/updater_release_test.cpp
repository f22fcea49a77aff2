/*
 * Checks how the updater reads an update server's JSON release description and the trusted comment
 * of a signed release. parse_release_description takes the text, the running version and a target
 * key, and returns an expected holding an optional UpdateRelease. An error means the text is
 * unreadable, an empty optional means it is readable but not newer, and a release means an offer.
 * check_signed_release then compares a signature's trusted comment against that offer, the running
 * version and the target. The running() and description() helpers give every case the same client
 * version and the same two-platform description.
 */
#include "app/updater_release.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Every description case is compared against this client version. The parse result is dereferenced
// without a check, so the literal must stay a valid version.
SemVer running() {
  return *parse_semver_version("0.4.34");
}

// Only the version changes between calls. Each platform entry has its own url and signature, so a
// test can tell which entry was picked for a target.
std::string description(std::string_view version) {
  return R"({"version": ")" + std::string(version) +
         R"(", "notes": "Fixes", )"
         R"("pub_date": "2025-03-01T12:00:00Z", "platforms": {)"
         R"("darwin-aarch64": {"url": "https://cdn.example/mac.app.tar.gz", "signature": "bWFj"},)"
         R"("linux-x86_64": {"url": "https://cdn.example/kivo.tar.gz", "signature": "c2ln"}}})";
}

// The table follows semantic-version precedence. 0.4.34-rc.1 ranks below 0.4.34, and +build.7 adds
// nothing to precedence, so neither is offered. 0.4.35-beta.1 is still above 0.4.34, so it is
// offered.
TEST(ReleaseDescriptionTest, OnlyAHigherVersionIsOffered) {
  struct Case {
    const char* version;
    bool offered;
  };
  for (auto [version, offered] : std::vector<Case>{{"0.4.34", false},
                                                   {"0.4.33", false},
                                                   {"0.4.34-rc.1", false},
                                                   {"0.4.34+build.7", false},
                                                   {"0.4.35", true},
                                                   {"0.4.35-beta.1", true},
                                                   {"0.5.0", true},
                                                   {"1.0.0", true}}) {
    // The outer expected says whether the text could be read. The inner optional says whether a
    // release is offered.
    auto result = parse_release_description(description(version), running(), "linux-x86_64");
    // A version that is not newer is still a readable description, never an error, so the outer
    // value must hold for every row.
    ASSERT_TRUE(result.has_value()) << version << ": " << result.error();
    EXPECT_EQ(result->has_value(), offered) << version;
  }
}

TEST(ReleaseDescriptionTest, OfferCarriesTheTargetsEntry) {
  auto result = parse_release_description(description("0.4.35"), running(), "linux-x86_64");
  ASSERT_TRUE(result.has_value() && result->has_value());
  // Two dereferences, first through the expected and then through the optional, reach the release.
  const UpdateRelease& release = **result;
  EXPECT_EQ(release.version.to_string(), "0.4.35");
  EXPECT_EQ(release.notes, "Fixes");
  EXPECT_EQ(release.pub_date, "2025-03-01T12:00:00Z");
  // The target is the key that chose the entry and is stored with the release.
  EXPECT_EQ(release.target, "linux-x86_64");
  EXPECT_EQ(release.url, "https://cdn.example/kivo.tar.gz");
  EXPECT_EQ(release.signature, "c2ln");

  // With the same text and the other target key, the darwin entry's fields are returned.
  auto mac = parse_release_description(description("0.4.35"), running(), "darwin-aarch64");
  ASSERT_TRUE(mac.has_value() && mac->has_value());
  EXPECT_EQ((*mac)->url, "https://cdn.example/mac.app.tar.gz");
}

// A missing notes or pub_date gives an empty string instead of an error.
TEST(ReleaseDescriptionTest, NotesAndDateMayBeLeftOut) {
  auto result = parse_release_description(
      R"({"version": "0.5.0", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})",
      running(), "linux-x86_64");
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->notes, "");
  EXPECT_EQ((*result)->pub_date, "");
}

// A null is read the same as a missing field.
TEST(ReleaseDescriptionTest, NullNotesAndDateAreNone) {
  auto result = parse_release_description(
      R"({"version": "0.5.0", "notes": null, "pub_date": null,)"
      R"( "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})",
      running(), "linux-x86_64");
  // The outer result is asserted on its own so that a parse error message is printed.
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->notes, "");
  EXPECT_EQ((*result)->pub_date, "");
}

// The comment holds four space-separated fields: product, version, target and archive name.
TEST(SignedReleaseTest, ReadsTheCommentScriptsReleaseWrites) {
  auto release = parse_signed_release("kivo 0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz");
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_EQ(release->product, "kivo");
  EXPECT_EQ(release->version.to_string(), "0.4.35");
  EXPECT_EQ(release->target, "linux-x86_64");
  EXPECT_EQ(release->archive_name, "kivo-0.4.35-linux-x86_64.tar.gz");
}

TEST(SignedReleaseTest, OnlyTheOfferedNewerReleaseForThisTargetPasses) {
  // Only the offer's version is set, and the cases vary the comment and the running version.
  UpdateRelease offer;
  offer.version = *parse_semver_version("0.4.35");
  struct Case {
    std::string comment;
    std::string running;
    bool passes;
  };
  // A comment passes only when it names exactly "kivo", the offered version without a "v", and
  // this target, with all four fields, and the running version is older. For example, 0.4.34
  // running 0.4.33 is newer than the client but fails because 0.4.34 is not the offered 0.4.35.
  for (const auto& [comment, running_version, passes] : std::vector<Case>{
           {"kivo 0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz", "0.4.34", true},
           // The description offered 0.4.35 to a client that already runs it or a newer one.
           {"kivo 0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz", "0.4.35", false},
           {"kivo 0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz", "0.5.0", false},
           {"kivo 0.4.34 linux-x86_64 kivo-0.4.34-linux-x86_64.tar.gz", "0.4.33", false},
           {"kivo 0.4.35 linux-aarch64 kivo-0.4.35-linux-aarch64.tar.gz", "0.4.34", false},
           {"Kivo 0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz", "0.4.34", false},
           {"kivo v0.4.35 linux-x86_64 kivo-0.4.35-linux-x86_64.tar.gz", "0.4.34", false},
           {"kivo 0.4.35 linux-x86_64", "0.4.34", false},
           {"", "0.4.34", false},
       }) {
    auto result = check_signed_release(comment, offer, *parse_semver_version(running_version),
                                       "linux-x86_64");
    EXPECT_EQ(result.has_value(), passes) << comment << " running " << running_version;
  }
}

// A target missing from platforms counts as unreadable, not as a description with no offer. So do
// a top-level array, a non-string or two-part version, a non-object entry, and a non-string notes.
TEST(ReleaseDescriptionTest, UnreadableDescriptionsAreErrors) {
  const std::string entry = R"("linux-x86_64": {"url": "u", "signature": "s"})";
  for (
      const std::string& text : std::vector<std::string>{
          "",
          "{\"version\": \"0.5.0\"",
          "[]",
          R"({"platforms": {)" + entry + "}}",
          R"({"version": 5, "platforms": {)" + entry + "}}",
          R"({"version": "0.5", "platforms": {)" + entry + "}}",
          R"({"version": "v0.5.0", "platforms": {)" + entry + "}}",
          R"({"version": "0.5.0"})",
          R"({"version": "0.5.0", "platforms": []})",
          R"({"version": "0.5.0", "platforms": {"darwin-x86_64": {"url": "u", "signature": "s"}}})",
          R"({"version": "0.5.0", "platforms": {"linux-x86_64": "u"}})",
          R"({"version": "0.5.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
          R"({"version": "0.5.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
          R"({"version": "0.5.0", "platforms": {"linux-x86_64": {"url": "u", "signature": 1}}})",
          R"({"version": "0.5.0", "notes": ["x"], "platforms": {)" + entry + "}}",
      }) {
    // Every readable-looking text here has version 0.5.0, which is above the running version, so
    // any text that got through would show up as an offer.
    auto result = parse_release_description(text, running(), "linux-x86_64");
    EXPECT_FALSE(result.has_value()) << text;
  }
}

// Only blanks may surround the one value; a NUL byte is no end of the text.
TEST(ReleaseDescriptionTest, TheWholeTextMustBeOneDescription) {
  using namespace std::literals;
  // Only the surrounding text changes, so any refusal comes from what is added around a valid
  // description.
  const std::string valid = description("0.5.0");
  const struct {
    std::string text;
    bool readable;
  } cases[] = {
      {" \t\r\n" + valid + " \n", true},
      {valid + " x", false},
      {valid + "{}", false},
      {valid + "\0"s, false},
      {valid + "\0{\"more\":1}"s, false},
      {"\xEF\xBB\xBF" + valid, false},
  };
  // The "s" literals keep the NUL bytes inside the std::string, so the parser sees the full
  // length. A NUL or a leading byte-order mark must be refused, just like trailing text or a
  // second value.
  for (const auto& c : cases) {
    auto result = parse_release_description(c.text, running(), "linux-x86_64");
    EXPECT_EQ(result.has_value(), c.readable) << c.text;
  }
}

}  // namespace
}  // namespace kivo
