#pragma once
// The host part of a URL's authority: an IPv6 literal in brackets, an IPv4 address in any
// of its numeric spellings, or a name. Written back in one form, so that two spellings of
// one address compare equal and a server sees the address a browser would send.
#include <optional>
#include <string>
#include <string_view>

#include "host/result.hpp"

namespace kinlume::update {

inline constexpr std::string_view kBadHostname = "Bad hostname";
inline constexpr std::string_view kBadIpv6 = "Bad IPv6 address";

// "[2001:db8::1]" from "[2001:0db8:0:0::1]": when shorter, the address in its short form
// (lower-case hex, the longest run of zero groups as "::", an IPv4-mapped tail dotted);
// a zone id ("%25eth0") is dropped, since it means nothing beyond this machine. `text`
// includes the brackets.
Result<std::string> normalise_ipv6(std::string_view text);

// "127.0.0.1" from "127.1", "0x7f.1" or "2130706433"; none when `text` is no IPv4
// address (it is then a name, such as "256.1.1.1" or "1.2.3.4.").
std::optional<std::string> normalise_ipv4(std::string_view text);

// A host name or IPv4 address as the authority holds it: escapes decoded, characters that
// have no place in a host refused, IPv4 spellings made dotted decimal, and upper-case
// ASCII lowered when `lower_case` (the schemes browsers know).
Result<std::string> normalise_host(std::string_view text, bool lower_case);

}  // namespace kinlume::update
