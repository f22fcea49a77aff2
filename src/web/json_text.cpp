#include "web/json_text.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::optional<std::string> json_quote_string(std::string_view text) {
  try {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kivo
