// The trusted comment of a release archive's signature, which says what the archive is. A comment
// that reads as a release is exactly its four fields joined by single spaces, and the check
// passes exactly when they name this product, the offered version to the build metadata, a
// version above the running one and this platform.
//
// Input: the trusted comment, the part separator, the offered version.

#include "app/updater_release.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  static const kivo::SemVer RUNNING = *kivo::parse_semver_version("0.4.34");
  constexpr std::string_view TARGET = "linux-x86_64";
  const auto parts = kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 2);
  const std::string_view comment = parts[0];

  const auto release = kivo::parse_signed_release(comment);
  if (release) {
    const std::string written = release->product + " " + release->version.to_string() + " " +
                                release->target + " " + release->archive_name;
    FUZZ_CHECK(written == comment, printable(comment) + " reads as " + printable(written));
  } else {
    FUZZ_CHECK(!release.error().empty(), printable(comment));
  }

  const auto offered = kivo::parse_semver_version(parts[1]);
  if (!offered) return 0;
  kivo::UpdateRelease offer;
  offer.version = *offered;
  offer.target = std::string(TARGET);
  const bool expected = release && release->product == kivo::RELEASE_PRODUCT &&
                        release->version == *offered && release->version.build == offered->build &&
                        release->version > RUNNING && release->target == TARGET;
  const auto checked = kivo::check_signed_release(comment, offer, RUNNING, TARGET);
  FUZZ_CHECK(checked.has_value() == expected,
             printable(comment) + " for the offer " + printable(parts[1]) +
                 (checked ? ": accepted" : ": " + checked.error()));
  return 0;
}
