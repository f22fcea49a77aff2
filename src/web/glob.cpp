/*
 * Compiles a pattern once into a flat token list and matches texts against it byte by byte.
 * Compilation folds runs of stars into one, reads bracket sets through read_set and unescapes
 * backslashes. Matching walks the text and the tokens together, consulting token_matches for each
 * non-star token. It keeps only the most recent star as the point to retry from.
 */
#include "web/glob.h"

namespace kivo {
namespace {

using Token = GlobPattern::Token;

Token make_token(Token::Kind kind, unsigned char literal = 0) {
  Token token;
  token.kind = kind;
  token.literal = literal;
  return token;
}

bool token_matches(const Token& token, unsigned char c) {
  switch (token.kind) {
    case Token::Kind::literal:
      return c == token.literal;
    case Token::Kind::any_one:
      return true;
    case Token::Kind::set: {
      bool inside = false;
      for (const GlobPattern::Range& range : token.ranges) {
        if (range.first <= c && c <= range.last) inside = true;
      }
      // The range loop only records membership, so overlapping ranges are harmless; comparing with
      // negated flips the answer for sets opened with "!" or "^".
      return inside != token.negated;
    }
    // matches consumes star tokens itself and never passes one here.
    case Token::Kind::any_run:
      break;
  }
  return false;
}

// Reads the set that starts after "[" at `pos`; leaves `pos` after its "]".
std::expected<Token, std::string> read_set(std::string_view pattern, size_t& pos) {
  Token token = make_token(Token::Kind::set);
  if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
    token.negated = true;
    ++pos;
  }
  // A "]" right after the opening (or its negation) is a member, not the end.
  bool first = true;
  while (pos < pattern.size() && (pattern[pos] != ']' || first)) {
    first = false;
    auto low = static_cast<unsigned char>(pattern[pos++]);
    unsigned char high = low;
    // A "-" forms a range only when a character other than "]" follows it, so "[a-]" holds both
    // "a" and "-".
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      high = static_cast<unsigned char>(pattern[pos + 1]);
      pos += 2;
      if (high < low) return std::unexpected("glob pattern has a reversed range");
    }
    token.ranges.push_back({low, high});
  }
  if (pos >= pattern.size()) return std::unexpected("glob pattern has an unclosed [");
  ++pos;
  return token;
}

}  // namespace

std::expected<GlobPattern, std::string> compile_glob_pattern(std::string_view pattern) {
  GlobPattern glob;
  glob.text_ = std::string(pattern);
  size_t pos = 0;
  while (pos < pattern.size()) {
    char c = pattern[pos++];
    if (c == '*') {
      // A run of stars is one star.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::any_run) {
        glob.tokens_.push_back(make_token(Token::Kind::any_run));
      }
    } else if (c == '?') {
      glob.tokens_.push_back(make_token(Token::Kind::any_one));
    } else if (c == '[') {
      auto set = read_set(pattern, pos);
      if (!set) return std::unexpected(set.error() + ": " + glob.text_);
      glob.tokens_.push_back(*std::move(set));
    } else {
      if (c == '\\') {
        if (pos >= pattern.size()) {
          return std::unexpected("glob pattern ends in an escape: " + glob.text_);
        }
        // The escaped character becomes a literal even when it is "*", "?", "[" or "\".
        c = pattern[pos++];
      }
      glob.tokens_.push_back(make_token(Token::Kind::literal, static_cast<unsigned char>(c)));
    }
  }
  return glob;
}

bool GlobPattern::matches(std::string_view text) const {
  // Greedy matching that backtracks only to the last star: linear in practice, and never
  // exponential, because a later star makes every earlier choice final.
  size_t t = 0;
  size_t p = 0;
  size_t star_p = std::string_view::npos;
  size_t star_t = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) {
      star_p = p++;
      star_t = t;
    } else if (p < tokens_.size() &&
               token_matches(tokens_[p], static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      // Backtrack: the last star swallows one more character and matching resumes after it; for
      // "*b" on "aab" the star takes "", then "a", then "aa" before "b" matches.
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) ++p;
  return p == tokens_.size();
}

}  // namespace kivo
