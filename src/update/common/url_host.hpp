#pragma once
// The host of a URL as a browser reads it: an IPv6 address in brackets, an IPv4 address in
// any of its numeric spellings, a domain name (to ASCII through IDNA, lower case), or for
// the schemes browsers do not know, an opaque host kept as written (escaped). Written back
// in one form, so that two spellings of one address compare equal and a server sees the
// address a browser would send.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kinlume::update {

inline constexpr std::string_view kBadHostname = "Bad hostname";
inline constexpr std::string_view kBadIpv6 = "Bad IPv6 address";
inline constexpr std::string_view kBadIpv4 = "Bad IPv4 address";

// The serialised host: "[2001:db8::1]", "127.0.0.1", "xn--bcher-kva.de", or for an opaque
// host its escaped text. `text` is the host as the URL holds it (UTF-8, escapes as written).
Result<std::string> parse_host(std::string_view text, bool opaque);

}  // namespace kinlume::update
