// Glob patterns over window labels and URL texts: compiling fails exactly on an unclosed "[",
// a reversed range or a trailing "\", and a compiled pattern matches exactly the texts that a
// plain dynamic-programming matcher over the same syntax accepts.
//
// Input: the pattern, the part separator, the text.

#include <functional>

#include "fuzz_support.h"
#include "web/glob.h"

namespace {

using kivo::fuzz::printable;

// One position of the reference pattern: matches one character, or any run of them.
struct Element {
  bool any_run = false;
  std::function<bool(unsigned char)> accepts;
};

std::optional<std::vector<Element>> reference_compile(std::string_view p) {
  std::vector<Element> out;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i++];
    if (c == '*') {
      out.push_back({true, {}});
    } else if (c == '?') {
      out.push_back({false, [](unsigned char) { return true; }});
    } else if (c == '[') {
      bool negated = false;
      if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
        negated = true;
        ++i;
      }
      std::vector<std::pair<unsigned char, unsigned char>> ranges;
      bool closed = false;
      for (bool first = true; i < p.size(); first = false) {
        if (p[i] == ']' && !first) {
          closed = true;
          ++i;
          break;
        }
        const auto low = static_cast<unsigned char>(p[i]);
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
          const auto high = static_cast<unsigned char>(p[i + 2]);
          if (high < low) return std::nullopt;
          ranges.emplace_back(low, high);
          i += 3;
        } else {
          ranges.emplace_back(low, low);
          i += 1;
        }
      }
      if (!closed) return std::nullopt;
      out.push_back({false, [ranges, negated](unsigned char ch) {
                       bool in = false;
                       for (auto [lo, hi] : ranges) in = in || (lo <= ch && ch <= hi);
                       return in != negated;
                     }});
    } else {
      char literal = c;
      if (c == '\\') {
        if (i >= p.size()) return std::nullopt;
        literal = p[i++];
      }
      out.push_back({false, [literal](unsigned char ch) {
                       return ch == static_cast<unsigned char>(literal);
                     }});
    }
  }
  return out;
}

bool reference_match(const std::vector<Element>& pattern, std::string_view text) {
  // can[j] after row i: the first i elements match the first j characters.
  std::vector<char> can(text.size() + 1, 0);
  can[0] = 1;
  for (const Element& element : pattern) {
    std::vector<char> next(text.size() + 1, 0);
    for (size_t j = 0; j <= text.size(); ++j) {
      if (element.any_run) {
        next[j] = can[j] || (j > 0 && next[j - 1]);
      } else {
        next[j] = j > 0 && can[j - 1] && element.accepts(static_cast<unsigned char>(text[j - 1]));
      }
    }
    can = std::move(next);
  }
  return can[text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 2);
  const auto glob = kivo::compile_glob_pattern(parts[0]);
  const auto reference = reference_compile(parts[0]);
  FUZZ_CHECK(glob.has_value() == reference.has_value(), printable(parts[0]));
  if (!glob) return 0;
  FUZZ_CHECK(glob->text() == parts[0], printable(parts[0]));
  const bool matches = glob->matches(parts[1]);
  // The reference takes time in the product of the sizes.
  if (parts[0].size() * parts[1].size() > 200000) return 0;
  FUZZ_CHECK(matches == reference_match(*reference, parts[1]),
             printable(parts[0]) + " ~ " + printable(parts[1]) + ": " + (matches ? "yes" : "no"));
  return 0;
}
