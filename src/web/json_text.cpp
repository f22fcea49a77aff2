#include "web/json_text.h"

namespace kivo {

namespace {

using Json = nlohmann::json;

// What the library would misread before it sees a byte of JSON.
bool readable_as_whole(std::string_view text) {
  return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> json_quote_string(std::string_view text) {
  try {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> parse_json_value(std::string_view text) {
  if (!readable_as_whole(text)) return std::nullopt;
  Json value = Json::parse(text.data(), text.data() + text.size(), nullptr,
                           /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_json_value(std::string_view text) {
  return readable_as_whole(text) && Json::accept(text.data(), text.data() + text.size());
}

bool sax_parse_json_value(std::string_view text, nlohmann::json_sax<Json>& sax) {
  if (!readable_as_whole(text)) return false;
  try {
    return Json::sax_parse(text.data(), text.data() + text.size(), &sax);
  } catch (const Json::exception&) {
    return false;
  }
}

}  // namespace kivo
