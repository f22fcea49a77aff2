// Semantic versions (the release description's version): a version that parses writes out to
// exactly its text (the grammar allows one spelling per version); precedence is a total order
// (antisymmetric and transitive) that ignores build metadata.
//
// Input: up to three version texts separated by the part separator.

#include "config/semver.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  std::vector<kivo::SemVer> versions;
  for (const std::string_view text : kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 3)) {
    const auto version = kivo::parse_semver_version(text);
    if (!version) {
      FUZZ_CHECK(!version.error().empty(), printable(text));
      continue;
    }
    FUZZ_CHECK(version->to_string() == text,
               printable(text) + " writes out as " + printable(version->to_string()));
    kivo::SemVer other_build = *version;
    other_build.build = {"fuzz", "1"};
    FUZZ_CHECK(other_build == *version, printable(text));
    FUZZ_CHECK((*version <=> *version) == 0, printable(text));
    versions.push_back(*version);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      FUZZ_CHECK((a <=> b) == (0 <=> (b <=> a)), a.to_string() + " vs " + b.to_string());
      for (const auto& c : versions) {
        if (a < b && b < c) FUZZ_CHECK(a < c, a.to_string() + " < " + c.to_string());
        if (a == b && b == c) FUZZ_CHECK(a == c, a.to_string() + " == " + c.to_string());
      }
    }
  }
  return 0;
}
