/*
 * Reads an Epic manifest in one streaming pass. The JSON parser calls ManifestReader for each
 * event. The reader keeps the depth and the current top-level key between calls, copies four
 * top-level string members, and tracks the AppCategories array. parse_epic_manifest runs the
 * parse, then calls finish to turn the category flags into categorised_as_game; a failed parse
 * yields no manifest.
 */
#include "installed/epic_manifest.h"

#include <nlohmann/json.hpp>

#include "web/json_text.h"

namespace kivo {
namespace {

using Json = nlohmann::json;

// Picks the few members the scan uses out of the parser's events, so that the launcher's many
// other members are never built into a document. A member given twice counts with its last
// value, as in a parsed document.
class ManifestReader : public nlohmann::json_sax<Json> {
 public:
  EpicManifest manifest;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool string(string_t& value) override {
    // Only strings directly inside the AppCategories array count, at depth 2; a "games" inside a
    // nested array or object does not.
    if (in_categories_ && depth_ == 2 && value == "games") categories_hold_games_ = true;
    if (!at_member()) return true;
    member_value_begins();
    if (std::string* target = text_member()) *target = std::move(value);
    return true;
  }

  bool start_object(std::size_t) override {
    // When the top value is an array or a scalar this stays false, so no member is ever read:
    // every text stays empty and the manifest counts as a game.
    if (depth_ == 0) top_is_object_ = true;
    if (at_member()) member_value_begins();
    ++depth_;
    return true;
  }

  bool start_array(std::size_t) override {
    if (at_member()) {
      member_value_begins();
      if (key_ == "AppCategories") {
        in_categories_ = true;
        categories_hold_games_ = false;
      }
    }
    ++depth_;
    return true;
  }

  bool end_object() override { return end_container(); }
  bool end_array() override { return end_container(); }

  bool key(string_t& value) override {
    // Keys of nested objects are ignored, so key_ keeps naming the top-level member while the
    // containers of its value are walked.
    if (depth_ == 1) key_ = std::move(value);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // For example, {"AppCategories":["games"],"AppCategories":1} ends with categories_is_array_
  // false, because the scalar reset it, so the manifest counts as a game.
  void finish() { manifest.categorised_as_game = !categories_is_array_ || categories_hold_games_; }

 private:
  bool at_member() const { return top_is_object_ && depth_ == 1; }

  bool scalar() {
    if (at_member()) member_value_begins();
    return true;
  }

  // A new value for the current key replaces whatever an earlier one of that name gave.
  void member_value_begins() {
    // Clearing first means a member given again as a non-string, such as "AppName":5 after a
    // string, leaves that field empty rather than keeping the earlier text.
    if (std::string* target = text_member()) target->clear();
    if (key_ == "AppCategories") {
      categories_is_array_ = false;
      categories_hold_games_ = false;
    }
  }

  bool end_container() {
    --depth_;
    if (in_categories_ && depth_ == 1) {
      in_categories_ = false;
      categories_is_array_ = true;
    }
    return true;
  }

  std::string* text_member() {
    if (key_ == "DisplayName") return &manifest.display_name;
    if (key_ == "CatalogNamespace") return &manifest.catalog_namespace;
    if (key_ == "CatalogItemId") return &manifest.catalog_item_id;
    if (key_ == "AppName") return &manifest.app_name;
    return nullptr;
  }

  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  std::string key_;
  bool in_categories_ = false;
  bool categories_is_array_ = false;
  bool categories_hold_games_ = false;
};

}  // namespace

std::optional<EpicManifest> parse_epic_manifest(std::string_view text) {
  ManifestReader reader;
  if (!sax_parse_json_value(text, reader)) return std::nullopt;
  reader.finish();
  return std::move(reader.manifest);
}

}  // namespace kivo
