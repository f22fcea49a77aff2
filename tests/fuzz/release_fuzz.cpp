// The release description the update endpoint serves: an offer is made only by a JSON object
// whose version is a semantic version above the running one, and it carries exactly the
// description's texts for this platform (non-empty url and signature); no offer means the
// description's version is not above the running one. Everything else is an error value.
//
// Input: the description's bytes. The running version is 0.4.34 on the linux-x86_64 target.

#include <nlohmann/json.hpp>

#include "app/updater_release.h"
#include "fuzz_support.h"

namespace {

std::string text_or_empty(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  static const kivo::SemVer RUNNING = *kivo::parse_semver_version("0.4.34");
  constexpr std::string_view TARGET = "linux-x86_64";
  const std::string_view text = kivo::fuzz::as_text(data, size);
  const auto result = kivo::parse_release_description(text, RUNNING, TARGET);
  if (!result) {
    FUZZ_CHECK(!result.error().empty(), printable(text));
    return 0;
  }
  // Read or not, a description that gave an answer is a JSON object with a version.
  FUZZ_CHECK(kivo::fuzz::is_one_json_value(text), printable(text));
  const nlohmann::json document = nlohmann::json::parse(text);
  FUZZ_CHECK(document.is_object(), printable(text));
  const auto version = kivo::parse_semver_version(text_or_empty(document, "version"));
  FUZZ_CHECK(version.has_value(), printable(text));
  if (!*result) {
    FUZZ_CHECK(*version <= RUNNING, "no offer for a newer version: " + printable(text));
    return 0;
  }
  const kivo::UpdateRelease& release = **result;
  FUZZ_CHECK(release.version > RUNNING && release.version == *version, printable(text));
  FUZZ_CHECK(release.version.to_string() == version->to_string(), printable(text));
  FUZZ_CHECK(release.target == TARGET, printable(text));
  const nlohmann::json& entry = document.at("platforms").at(std::string(TARGET));
  FUZZ_CHECK(!release.url.empty() && release.url == text_or_empty(entry, "url"), printable(text));
  FUZZ_CHECK(!release.signature.empty() && release.signature == text_or_empty(entry, "signature"),
             printable(text));
  FUZZ_CHECK(release.notes == text_or_empty(document, "notes"), printable(text));
  FUZZ_CHECK(release.pub_date == text_or_empty(document, "pub_date"), printable(text));
  return 0;
}
