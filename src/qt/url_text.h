#pragma once

#include <QUrl>
#include <string_view>

namespace kivo {

// The QUrl of a URL text as this program writes it. QUrl takes a "%" that starts no escape (a
// data URL's "100%", say) as a sign that the whole text is unescaped and then escapes every "%"
// again, real escapes included, so "%23" would reach the page as "%2523". Such a "%" is escaped
// here on its own first, which leaves every real escape as it is and decodes to the same text.
QUrl to_qurl(std::string_view text);

}  // namespace kivo
