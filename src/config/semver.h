#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A version as Semantic Versioning 2.0.0 writes it: MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD].
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // metadata: no part in the ordering

  std::string to_string() const;

  // Precedence: numbers first, then a version with a pre-release part is lower than the same
  // version without one, pre-release identifiers compared left to right (numeric ones numerically
  // and below alphanumeric ones, which compare in ASCII order; more identifiers rank higher).
  // Build metadata is ignored, so 1.0.0+a == 1.0.0+b.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

std::expected<SemVer, std::string> parse_semver_version(std::string_view text);

}  // namespace kivo
