// The start-up clean-up of the embedded browser's Preferences file, on the file's bytes from the
// input. Afterwards the file is unchanged, or it is valid JSON holding everything it held except
// the microphone and camera exceptions under profile/content_settings/exceptions (which must
// have been there): every other member kept, duplicates included, every number as it was
// written, every text as it was. Its permissions stay, and no temporary file is left beside it.

#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/permissions_cleanup.h"
#include "fuzz_support.h"

namespace {

using kivo::fuzz::printable;
using Json = nlohmann::json;

// A JSON value as written: numbers keep their text (integers in canonical form), objects keep
// every member, duplicates too.
struct Value {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  std::string text;          // number, string, or "true"/"false"
  std::string key;           // as a member of an object
  std::vector<Value> items;  // of an array, or the members of an object
};

class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  Value root;

  bool null() override { return add({}); }
  bool boolean(bool value) override {
    return add({Value::Kind::boolean, value ? "true" : "false"});
  }
  bool number_integer(number_integer_t value) override {
    return add({Value::Kind::number, std::to_string(value)});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add({Value::Kind::number, std::to_string(value)});
  }
  bool number_float(number_float_t, const string_t& text) override {
    return add({Value::Kind::number, text});
  }
  bool string(string_t& value) override { return add({Value::Kind::string, value}); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Kind::object); }
  bool start_array(std::size_t) override { return open(Value::Kind::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& value) override {
    key_ = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(Value value) {
    if (stack_.empty()) {
      root = std::move(value);
      return true;
    }
    if (stack_.back()->kind == Value::Kind::object) value.key = key_;
    stack_.back()->items.push_back(std::move(value));
    return true;
  }
  bool open(Value::Kind kind) {
    Value value;
    value.kind = kind;
    add(std::move(value));
    Value* added = stack_.empty() ? &root : &stack_.back()->items.back();
    stack_.push_back(added);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Value*> stack_;  // the open containers; pointers stay valid while only the last grows
  std::string key_;
};

std::optional<Value> read_tree(std::string_view text) {
  TreeBuilder builder;
  if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true)) return std::nullopt;
  return std::move(builder.root);
}

// A canonical text of the value: members of each object in a sorted order (the order of members
// is not kept by every writer), duplicates kept.
std::string canonical(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
    case Value::Kind::number:
      return value.text;
    case Value::Kind::string:
      return Json(value.text).dump(-1, ' ', true);
    case Value::Kind::array: {
      std::string out = "[";
      for (const Value& item : value.items) out += canonical(item) + ",";
      return out + "]";
    }
    case Value::Kind::object: {
      std::vector<std::string> members;
      for (const Value& member : value.items) {
        members.push_back(Json(member.key).dump(-1, ' ', true) + ":" + canonical(member));
      }
      std::sort(members.begin(), members.end());
      std::string out = "{";
      for (const std::string& member : members) out += member + ",";
      return out + "}";
    }
  }
  return {};
}

constexpr std::string_view PATH[] = {"profile", "content_settings", "exceptions"};

bool is_media_key(std::string_view key) {
  return key == "media_stream_mic" || key == "media_stream_camera";
}

// Removes the two exceptions from every object the path leads to (duplicates of a path member
// included); returns how many were removed.
size_t strip_media_exceptions(Value& value, size_t depth = 0) {
  if (value.kind != Value::Kind::object) return 0;
  if (depth == std::size(PATH)) {
    const size_t before = value.items.size();
    std::erase_if(value.items, [](const Value& member) { return is_media_key(member.key); });
    return before - value.items.size();
  }
  size_t removed = 0;
  for (Value& member : value.items) {
    if (member.key == PATH[depth]) removed += strip_media_exceptions(member, depth + 1);
  }
  return removed;
}

size_t nesting(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kivo::fuzz::as_text(data, size);
  static const kivo::fuzz::ScratchDir DIR("preferences");
  DIR.clear();
  const std::filesystem::path file = DIR.path() / "Preferences";
  kivo::fuzz::write_file(file, input);
  ::chmod(file.c_str(), 0640);

  kivo::clear_media_permission_exceptions_at(file);

  const std::string what = printable(input);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(DIR.path()))
    ++entries;
  FUZZ_CHECK(entries == 1, "files left beside Preferences for " + what);
  struct stat info {};
  FUZZ_CHECK(::stat(file.c_str(), &info) == 0 && (info.st_mode & 07777) == 0640,
             "permissions changed for " + what);
  const std::optional<std::string> after = kivo::fuzz::read_file(file);
  FUZZ_CHECK(after.has_value(), "Preferences gone for " + what);
  if (*after == input) return 0;

  FUZZ_CHECK(Json::accept(*after), "rewritten as invalid JSON: " + printable(*after));
  // The depth is the reader's business; the oracle only has to cope with what was rewritten.
  FUZZ_CHECK(nesting(input) <= 600, "a document nested deeper than the limit was rewritten");
  std::optional<Value> old_tree = read_tree(input);
  std::optional<Value> new_tree = read_tree(*after);
  FUZZ_CHECK(old_tree && new_tree, "rewrote a file that is not JSON: " + what);
  FUZZ_CHECK(strip_media_exceptions(*old_tree) > 0,
             "rewrote a file without the exceptions: " + what);
  strip_media_exceptions(*new_tree);
  FUZZ_CHECK(
      canonical(*old_tree) == canonical(*new_tree),
      "lost or changed more than the exceptions: " + what + "\n  became " + printable(*after));
  return 0;
}
