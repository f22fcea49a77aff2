#include "app/permissions_cleanup.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "web/json_text.h"

namespace kivo {

namespace {

constexpr std::array<std::string_view, 3> EXCEPTIONS_PATH = {"profile", "content_settings",
                                                             "exceptions"};
constexpr std::array<std::string_view, 2> MEDIA_KEYS = {"media_stream_mic", "media_stream_camera"};

// A browser profile's preferences nest a few levels deep. Text nested deeper than this is not
// such a file, and is left as it was found.
constexpr int MAX_NESTING = 512;

// Whether no array or object in the text lies deeper than `limit`: brackets are counted in one
// pass, skipping strings. On text that is not JSON the answer does not matter; the parse that
// follows refuses it.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Walks text already known to be one JSON value, to find where things are. Positions are byte
// offsets into the text.
class JsonLayout {
 public:
  struct Member {
    std::size_t key_begin;  // at the key's opening quote
    std::size_t key_end;    // after its closing quote
    std::size_t value_begin;
    std::size_t value_end;  // after the value
  };

  explicit JsonLayout(std::string_view text) : text_(text) {}

  std::size_t skip_blanks(std::size_t at) const {
    while (at < text_.size() &&
           (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r')) {
      ++at;
    }
    return at;
  }

  bool is_object_at(std::size_t at) const { return at < text_.size() && text_[at] == '{'; }

  // The members of the object whose "{" is at `at`, in the text's order.
  std::vector<Member> members(std::size_t at) const {
    std::vector<Member> result;
    std::size_t pos = skip_blanks(at + 1);
    if (pos < text_.size() && text_[pos] == '}') return result;
    while (pos < text_.size()) {
      Member member{};
      member.key_begin = pos;
      member.key_end = string_end(pos);
      member.value_begin = skip_blanks(skip_blanks(member.key_end) + 1);  // past the colon
      member.value_end = value_end(member.value_begin);
      result.push_back(member);
      pos = skip_blanks(member.value_end);
      if (pos >= text_.size() || text_[pos] != ',') break;
      pos = skip_blanks(pos + 1);
    }
    return result;
  }

  // Whether the member's key, once its escapes are read, is `name`.
  bool key_is(const Member& member, std::string_view name) const {
    const std::string_view literal =
        text_.substr(member.key_begin, member.key_end - member.key_begin);
    const std::string_view raw = literal.substr(1, literal.size() - 2);
    if (raw.find('\\') == std::string_view::npos) return raw == name;
    const std::optional<nlohmann::json> key = parse_json_value(literal);
    return key && key->is_string() && key->get_ref<const std::string&>() == name;
  }

 private:
  // After the string whose opening quote is at `at`.
  std::size_t string_end(std::size_t at) const {
    std::size_t pos = at + 1;
    while (pos < text_.size() && text_[pos] != '"') pos += text_[pos] == '\\' ? 2 : 1;
    return std::min(pos + 1, text_.size());
  }

  // After the value that begins at `at`. Arrays and objects are skipped by counting brackets,
  // without descending into them.
  std::size_t value_end(std::size_t at) const {
    if (at >= text_.size()) return at;
    const char first = text_[at];
    if (first == '"') return string_end(at);
    if (first != '{' && first != '[') {
      std::size_t pos = at;
      while (pos < text_.size() &&
             std::string_view(",]} \t\n\r").find(text_[pos]) == std::string_view::npos) {
        ++pos;
      }
      return pos;
    }
    std::size_t depth = 0;
    std::size_t pos = at;
    while (pos < text_.size()) {
      const char c = text_[pos];
      if (c == '"') {
        pos = string_end(pos);
        continue;
      }
      ++pos;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        break;
      }
    }
    return pos;
  }

  std::string_view text_;
};

struct Cut {
  std::size_t begin;
  std::size_t end;
};

// The byte ranges to cut out of an object's text to drop the members marked in `drop`, so that
// what remains keeps its commas right: a dropped member takes the comma and blanks after it with
// it, unless no kept member follows; then the comma before it goes, after the last kept member.
std::vector<Cut> cuts_for(const std::vector<JsonLayout::Member>& members,
                          const std::vector<bool>& drop) {
  std::vector<Cut> cuts;
  std::optional<std::size_t> last_kept;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!drop[i]) last_kept = i;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!drop[i]) continue;
    if (last_kept && i < *last_kept) {
      cuts.push_back({members[i].key_begin, members[i + 1].key_begin});
    } else {
      // The dropped members after the last kept one (or all of them): one cut to the end of the
      // last member.
      const std::size_t begin = last_kept ? members[*last_kept].value_end : members[i].key_begin;
      cuts.push_back({begin, members.back().value_end});
      break;
    }
  }
  return cuts;
}

// The text without the media exceptions, or none when there are none to remove or the text is
// not one JSON value whose exceptions object can be found. Everything else stays byte for byte,
// numbers and formatting included. Where a key is given twice in an object, the last one counts,
// as for a reader that keeps the last: the path is followed through the last "profile",
// "content_settings" and "exceptions", and every media key of that object is removed, so no
// earlier copy can take the removed one's place. Earlier, shadowed copies along the path stay.
std::optional<std::string> without_media_exceptions(std::string_view text) {
  if (!nesting_within(text, MAX_NESTING) || !is_json_value(text)) return std::nullopt;
  const JsonLayout layout(text);
  std::size_t at = layout.skip_blanks(0);
  for (const std::string_view step : EXCEPTIONS_PATH) {
    if (!layout.is_object_at(at)) return std::nullopt;
    const std::vector<JsonLayout::Member> members = layout.members(at);
    const auto last = std::find_if(members.rbegin(), members.rend(),
                                   [&](const auto& member) { return layout.key_is(member, step); });
    if (last == members.rend()) return std::nullopt;
    at = last->value_begin;
  }
  if (!layout.is_object_at(at)) return std::nullopt;

  const std::vector<JsonLayout::Member> members = layout.members(at);
  std::vector<bool> drop(members.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    drop[i] = std::any_of(MEDIA_KEYS.begin(), MEDIA_KEYS.end(),
                          [&](std::string_view key) { return layout.key_is(members[i], key); });
    any = any || drop[i];
  }
  if (!any) return std::nullopt;

  std::string result;
  result.reserve(text.size());
  std::size_t kept_from = 0;
  for (const Cut& cut : cuts_for(members, drop)) {
    result.append(text.substr(kept_from, cut.begin - kept_from));
    kept_from = cut.end;
  }
  result.append(text.substr(kept_from));
  return result;
}

// The file a link at `path` leads to, through every link on the way; the path itself when it is
// no link. None when it leads nowhere.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::filesystem::path result(real);
  ::free(real);
  return result;
}

}  // namespace

void clear_media_permission_exceptions_at(const std::filesystem::path& preferences_file) {
  // Whoever made the file a link keeps it one: the file it leads to is the one rewritten,
  // beside itself.
  const std::optional<std::filesystem::path> file = resolved(preferences_file);
  if (!file) return;
  const std::optional<std::string> text = read_file(*file);
  if (!text) return;
  const std::optional<std::string> cleaned = without_media_exceptions(*text);
  if (!cleaned) return;
  (void)replace_file(*file, *cleaned);
}

void clear_media_permission_exceptions(const AppHandle& app) {
  const auto data_dir = app.shell().app_data_dir();
  if (!data_dir) return;
  clear_media_permission_exceptions_at(*data_dir / "EBWebView" / "Default" / "Preferences");
}

}  // namespace kivo
