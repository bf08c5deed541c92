#pragma once
// URL parsing for endpoints, proxies, download addresses and redirect targets.
// A parsed URL is kept in its serialised form, written the way a browser writes it:
// scheme and host lower-cased, a numeric IPv4 host in dotted decimal, an IPv6 host
// shortened, the scheme's default port left out, dot segments of the path resolved, and
// in the path the characters a browser escapes there (braces among them) percent-encoded,
// so "{{target}}" in a path reads "%7B%7Btarget%7D%7D".
#include <cstdint>
#include <string>
#include <string_view>

#include "host/result.hpp"

namespace kinlume::update {

struct Url {
  std::string href;    // serialised URL
  std::string scheme;  // lower case, without ":"
  std::string host;    // as in href: a name, a dotted IPv4 address or "[IPv6]"; empty for file
  // The port to connect to: the one written, else the scheme's default (0 when it has none).
  std::uint16_t port = 0;
  std::string target;  // path and query, as a request line carries them (never the fragment)
};

// Accepts absolute URLs only; the error is the URL parser's text.
Result<Url> parse_url(std::string_view text);

// The URL a reference (a redirect's Location, for example) names when read relative to
// `base`: an absolute URL stands for itself; "//host/x", "/x", "x", "?q" and "#f" take
// what they leave out from `base`.
Result<Url> resolve_url(const Url& base, std::string_view reference);

}  // namespace kinlume::update
