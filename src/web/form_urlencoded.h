#pragma once

// The application/x-www-form-urlencoded serializer, the encoding of query pairs that pages read
// back with URLSearchParams.

#include <string>
#include <string_view>

namespace kivo {

// Appends the text's UTF-8 bytes: "+" for a blank, the byte itself for ASCII alphanumerics and
// "*-._", "%XX" for every other byte. Ill-formed UTF-8 is written as U+FFFD, as a browser would.
void append_form_urlencoded(std::string& out, std::string_view text);

}  // namespace kivo
