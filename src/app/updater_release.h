#pragma once

// The release description the update endpoint serves:
//
//   {"version": "0.4.35", "notes": "...", "pub_date": "2025-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}, ...}}
//
// "notes" and "pub_date" may be left out or null. Only a version higher than the running one is an
// offer.
//
// The trusted comment of the archive's signature says what the archive is. scripts/release writes
// it, and the updater reads it, as four fields separated by single spaces:
//
//   kivo VERSION TARGET ARCHIVE_NAME      e.g. "kivo 0.4.35 linux-x86_64
//   kivo-0.4.35-linux-x86_64.tar.gz"
//
// the product, the release's version, the platform key of the build and the archive's file name.
// The description is not signed and the comment is: an archive is installed only as what its
// comment says it is, so that a validly signed archive cannot be offered as another version or
// for another platform.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/semver.h"
#include "shell/updater.h"

namespace kivo {

inline constexpr std::string_view RELEASE_PRODUCT = "kivo";

// The platform key this build looks for under "platforms".
std::string_view current_update_target();

// The release the description offers to `running` on `target`: nullopt when its version is not
// higher; an error when the description cannot be read or has no entry for the target.
std::expected<std::optional<UpdateRelease>, std::string> parse_release_description(
    std::string_view json_text, const SemVer& running, std::string_view target);

struct SignedRelease {
  std::string product;
  SemVer version;
  std::string target;
  std::string archive_name;
};

// Reads a trusted comment of the form above.
std::expected<SignedRelease, std::string> parse_signed_release(std::string_view trusted_comment);

// Succeeds only when the verified trusted comment names this product, exactly the offered version,
// which must be higher than `running`, and `target`.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      const UpdateRelease& offer,
                                                      const SemVer& running,
                                                      std::string_view target);

}  // namespace kivo
