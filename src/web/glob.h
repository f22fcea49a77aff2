#pragma once

// Glob patterns over plain texts: window labels and the URL texts of scope lists. "*" matches any
// run of characters ("/" included), "?" any one character, "[abc]", "[a-z]" and "[!a-z]" one
// character of (or outside) a set, and "\" takes the next character literally. Characters are
// bytes; every pattern in use is ASCII.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class GlobPattern {
 public:
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

  struct Range {
    unsigned char first;
    unsigned char last;
  };
  struct Token {
    enum class Kind { literal, any_one, any_run, set } kind = Kind::literal;
    unsigned char literal = 0;
    bool negated = false;       // set: matches a character outside the ranges
    std::vector<Range> ranges;  // set
  };

 private:
  friend std::expected<GlobPattern, std::string> compile_glob_pattern(std::string_view pattern);

  std::string text_;
  std::vector<Token> tokens_;
};

// Fails on an unclosed "[" or a trailing "\".
std::expected<GlobPattern, std::string> compile_glob_pattern(std::string_view pattern);

}  // namespace kivo
