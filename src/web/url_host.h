#pragma once

// The URL Standard's host parser: IPv6 addresses in brackets, opaque hosts of non-special URLs,
// and domains, which go through IDNA and may turn out to be IPv4 addresses in any of their forms.

#include <optional>
#include <string>
#include <string_view>

namespace kivo::url_detail {

// Writes the serialized host (an IPv6 address in brackets, an IPv4 address in dotted decimal, an
// ASCII domain or an opaque host) to out, replacing what it held; false on failure, with out left
// unspecified. is_opaque is set for non-special URLs. The caller's string is reused so that the
// common host costs no allocation of its own.
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

}  // namespace kivo::url_detail
