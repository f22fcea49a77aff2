#pragma once

// Domain names to their ASCII form the way the URL Standard asks: UTS #46 processing with
// CheckHyphens off, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, nontransitional
// processing, and no DNS length limits.

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The ASCII form of a domain given as valid UTF-8, or nullopt when UTS #46 rejects it or the
// result is empty.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace kivo
