/*
 * Rewrites ill-formed input through to_string_lossy before encoding, then emits "+" for each blank
 * and leaves every other byte to the FORM_URLENCODED percent-encoder.
 */
#include "web/form_urlencoded.h"

#include "base/text.h"
#include "web/url_encoding.h"

namespace kivo {

void append_form_urlencoded(std::string& out, std::string_view text) {
  using namespace url_detail;
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = to_string_lossy(text);
    text = repaired;
  }
  for (unsigned char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent_encoded(out, c, FORM_URLENCODED);
    }
  }
}

}  // namespace kivo
