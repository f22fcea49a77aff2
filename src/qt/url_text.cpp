/*
 * Escapes each lone "%" as "%25" before building the QUrl, passing every valid %XX escape through
 * unchanged.
 */
#include "qt/url_text.h"

#include <cctype>
#include <string>

namespace kivo {

QUrl to_qurl(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" counts as an escape only with two hex digits after it: "100%" becomes "100%25" and
    // "%2G" becomes "%252G".
    const bool starts_escape = text[i] == '%' && i + 2 < text.size() &&
                               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                               std::isxdigit(static_cast<unsigned char>(text[i + 2]));
    if (text[i] == '%' && !starts_escape) {
      escaped += "%25";
    } else {
      escaped += text[i];
    }
  }
  return QUrl(QString::fromStdString(escaped));
}

}  // namespace kivo
