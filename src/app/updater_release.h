#pragma once

// The release description the update endpoint serves:
//
//   {"version": "0.4.35", "notes": "...", "pub_date": "2025-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}, ...}}
//
// Only a version higher than the running one is an offer.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/semver.h"
#include "shell/updater.h"

namespace kivo {

// The platform key this build looks for under "platforms".
std::string_view current_update_target();

// The release the description offers to `running` on `target`: nullopt when its version is not
// higher; an error when the description cannot be read or has no entry for the target.
std::expected<std::optional<UpdateRelease>, std::string> parse_release_description(
    std::string_view json_text, const SemVer& running, std::string_view target);

}  // namespace kivo
