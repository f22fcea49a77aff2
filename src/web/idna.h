#pragma once

// Domain names to their ASCII form the way the URL Standard asks: UTS #46 processing with
// CheckHyphens off, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, nontransitional
// processing, and no DNS length limits.

#include <string>
#include <string_view>

namespace kivo {

// Writes the ASCII form of a domain given as valid UTF-8 to out, replacing what it held; false when
// UTS #46 rejects it or the result is empty.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace kivo
