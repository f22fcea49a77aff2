/*
 * Parses and orders semantic versions. Parsing peels off the build metadata at the first '+', then
 * the pre-release at the first '-' of what remains. It then requires exactly three dot-separated
 * numbers without leading zeros that fit in 64 bits. Ordering compares major, minor and patch
 * numerically and ranks a version with a pre-release below the same version without one.
 * Pre-release identifiers are then compared pairwise, and build metadata never affects order.
 * to_string writes the parts back in the same form.
 */
#include "config/semver.h"

#include <algorithm>
#include <charconv>

namespace kivo {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always returns at least one part: an empty text gives one empty part, and "a..b" gives a, an
// empty part and b, which the identifier checks then reject.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::expected<uint64_t, std::string> parse_number(std::string_view part, std::string_view what) {
  if (!is_digits(part)) return std::unexpected("invalid " + std::string(what) + " number");
  // "0" is allowed, "01" is not.
  if (part.size() > 1 && part[0] == '0') {
    return std::unexpected(std::string(what) + " number has a leading zero");
  }
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars reports an out-of-range error above 2^64-1, for example with twenty-one digits.
  if (ec != std::errc() || ptr != part.data() + part.size()) {
    return std::unexpected(std::string(what) + " number is too large");
  }
  return value;
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Numeric identifiers have no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // Numeric identifiers sort before alphanumeric ones: "1" < "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  // Alphanumeric identifiers compare by bytes, so "Beta" < "alpha" because uppercase letters come
  // first in ASCII.
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver_version(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(core.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::unexpected("invalid build metadata");
      version.build.emplace_back(id);
    }
    core = core.substr(0, plus);
  }
  // The first '-' left after the build part is cut starts the pre-release, so "1.0.0-rc-1" has the
  // single identifier rc-1.
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(core.substr(dash + 1), '.')) {
      if (!is_identifier(id)) return std::unexpected("invalid pre-release identifier");
      if (is_digits(id) && id.size() > 1 && id[0] == '0') {
        return std::unexpected("pre-release identifier has a leading zero");
      }
      version.pre_release.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::unexpected("expected MAJOR.MINOR.PATCH");
  auto major = parse_number(numbers[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(numbers[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(numbers[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    // 1.0.0-alpha < 1.0.0: any pre-release ranks below the release.
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal the longer list is larger: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + pre_release[i];
  for (size_t i = 0; i < build.size(); ++i) text += (i == 0 ? "+" : ".") + build[i];
  return text;
}

}  // namespace kivo
