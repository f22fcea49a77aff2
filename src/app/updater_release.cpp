/*
 * Turns the update endpoint's JSON into an offer for this build, and checks the verified trusted
 * comment of a downloaded archive against that offer. parse_release_description reads the unsigned
 * description and keeps only the entry under this platform's key. parse_signed_release splits the
 * signed comment into its four fields, and check_signed_release compares them with the offer, the
 * running version and the target. string_member and required_string give every member read the
 * same rules for absent, null, empty and mistyped values.
 */
#include "app/updater_release.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "web/json_text.h"

namespace kivo {
namespace {

using Json = nlohmann::json;

// A string member: absent (or null, which other release tools write for an optional member) is
// allowed only for optional ones; any other type is unreadable.
std::expected<std::optional<std::string>, std::string> string_member(const Json& object,
                                                                     const char* name) {
  // Absent and null both give nullopt, so only the caller decides whether that is an error.
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(std::string("\"") + name + "\" is not a string");
  return it->get<std::string>();
}

std::expected<std::string, std::string> required_string(const Json& object, const char* name,
                                                        std::string_view where) {
  auto value = string_member(object, name);
  if (!value) return std::unexpected(value.error());
  // An empty string counts as missing: "url": "" under linux-x86_64 gives the error that the
  // release entry for linux-x86_64 has no "url".
  if (!*value || (*value)->empty()) {
    return std::unexpected(std::string(where) + " has no \"" + name + "\"");
  }
  return **value;
}

}  // namespace

// Chosen at compile time, so each binary has one fixed key, and a platform not listed here does
// not build.
std::string_view current_update_target() {
#if defined(__APPLE__) && defined(__aarch64__)
  return "darwin-aarch64";
#elif defined(__APPLE__) && defined(__x86_64__)
  return "darwin-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#else
#error "no update target for this platform"
#endif
}

std::expected<std::optional<UpdateRelease>, std::string> parse_release_description(
    std::string_view json_text, const SemVer& running, std::string_view target) {
  std::optional<Json> parsed = parse_json_value(json_text);
  if (!parsed) return std::unexpected("release description is not JSON");
  Json& description = *parsed;
  if (!description.is_object()) return std::unexpected("release description is not an object");

  auto version_text = required_string(description, "version", "release description");
  if (!version_text) return std::unexpected(version_text.error());
  auto version = parse_semver_version(*version_text);
  if (!version) return std::unexpected("release version is invalid: " + version.error());
  // The version is judged before "platforms" is looked at, so a description that is not newer
  // means no update even when it has no entry for this target.
  if (!(*version > running)) return std::nullopt;

  UpdateRelease release;
  release.version = std::move(*version);
  release.target = std::string(target);
  // Each pair names an optional member and the field it fills. Absent or null leaves the field
  // empty, while a number there fails the whole description.
  for (auto [name, field] : {std::pair{"notes", &release.notes}, {"pub_date", &release.pub_date}}) {
    auto value = string_member(description, name);
    if (!value) return std::unexpected(value.error());
    *field = value->value_or("");
  }

  auto platforms = description.find("platforms");
  if (platforms == description.end() || !platforms->is_object()) {
    return std::unexpected("release description has no \"platforms\" object");
  }
  // Only this target's entry is read; the entries for other platforms may hold anything.
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end()) {
    return std::unexpected("release has no build for " + std::string(target));
  }
  if (!entry->is_object()) {
    return std::unexpected("release entry for " + std::string(target) + " is not an object");
  }
  std::string where = "release entry for " + std::string(target);
  auto url = required_string(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = required_string(*entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

std::expected<SignedRelease, std::string> parse_signed_release(std::string_view trusted_comment) {
  std::vector<std::string_view> fields;
  // Splits at every single space and keeps an empty piece where two spaces meet or the text ends
  // in one, so such comments fail the count below. Example: "kivo 0.4.35 linux-x86_64
  // kivo-0.4.35-linux-x86_64.tar.gz" gives four fields, and an empty comment gives one empty
  // field.
  for (size_t start = 0;;) {
    size_t space = trusted_comment.find(' ', start);
    // At the last field space is npos, and the substring runs to the end.
    fields.push_back(trusted_comment.substr(start, space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (fields.size() != 4 || std::ranges::any_of(fields, &std::string_view::empty)) {
    return std::unexpected("the signed comment does not describe a release: " +
                           std::string(trusted_comment));
  }
  // The second field is the version; the first, third and fourth are kept as text.
  auto version = parse_semver_version(fields[1]);
  if (!version) return std::unexpected("the signed release version is invalid: " + version.error());
  return SignedRelease{std::string(fields[0]), std::move(*version), std::string(fields[2]),
                       std::string(fields[3])};
}

std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      const UpdateRelease& offer,
                                                      const SemVer& running,
                                                      std::string_view target) {
  auto signed_release = parse_signed_release(trusted_comment);
  if (!signed_release) return std::unexpected(signed_release.error());
  if (signed_release->product != RELEASE_PRODUCT) {
    return std::unexpected("the signed archive is of another product: " + signed_release->product);
  }
  // Build metadata counts here: the archive must be exactly the release offered.
  const SemVer& version = signed_release->version;
  // The build field is compared on top of ==, so an offer of 0.4.35+a does not accept an archive
  // signed as 0.4.35+b.
  if (!(version == offer.version) || version.build != offer.version.build) {
    return std::unexpected("the signed archive is version " + version.to_string() +
                           ", not the offered " + offer.version.to_string());
  }
  // Checked against the signed version itself, not only through the offer.
  if (!(version > running)) {
    return std::unexpected("the signed archive is version " + version.to_string() +
                           ", not newer than " + running.to_string());
  }
  if (signed_release->target != target) {
    return std::unexpected("the signed archive is built for " + signed_release->target + ", not " +
                           std::string(target));
  }
  return {};
}

}  // namespace kivo
