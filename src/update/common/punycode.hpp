#pragma once
// Punycode (RFC 3492): the ASCII form of one label of a host name, without its "xn--".
// The IDNA library maps and checks the code points; the encoding itself is kept here so
// that a label's length is not limited to what DNS allows (a URL host need not fit DNS).
#include <optional>
#include <string>
#include <string_view>

namespace kinlume::update {

// None on overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

// None when `text` is no Punycode (a character outside the alphabet, a truncated number,
// an overflow, or a code point beyond U+10FFFF or in the surrogates).
std::optional<std::u32string> punycode_decode(std::string_view text);

}  // namespace kinlume::update
