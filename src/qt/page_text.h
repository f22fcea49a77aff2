#pragma once

// Text a page hands the shell, as UTF-8.

#include <QString>
#include <string>

namespace kivo {

// The text as UTF-8. A JavaScript string may hold half of a surrogate pair; each such half
// becomes U+FFFD, as the engine's own text encoders write it, rather than the "?" of
// QString::toStdString.
std::string page_text_utf8(const QString& text);

}  // namespace kivo
