#pragma once
// URL parsing for endpoints, proxies, download addresses and redirect targets, read the
// way a browser reads them (the WHATWG URL rules) and written the way a browser writes
// them: scheme and host lower-cased, a host name in ASCII ("xn--" labels), an IPv4 host in
// dotted decimal, an IPv6 host shortened, the scheme's default port left out, dot segments
// of the path resolved, and in each component the characters a browser escapes there
// percent-encoded, so "{{target}}" in a path reads "%7B%7Btarget%7D%7D".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kinlume::update {

struct Url {
  std::string href;      // serialised URL
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // As in href: a name, a dotted IPv4 address, "[IPv6]" or an opaque host; empty for none.
  std::string host;
  bool has_host = false;  // "file:///x" has an empty host, "mailto:x" none
  std::optional<std::uint16_t> written_port;  // the port in href (never the default one)
  // The port to connect to: the one written, else the scheme's default (0 when it has none).
  std::uint16_t port = 0;
  std::vector<std::string> path;  // segments; or one item, the whole path when opaque
  bool opaque_path = false;       // "mailto:x", "data:..." : no segments, no leading "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string target;  // path and query, as a request line carries them (never the fragment)

  std::string pathname() const;
};

// Accepts absolute URLs only; the error is the URL parser's text.
Result<Url> parse_url(std::string_view text);

// The URL a reference (a redirect's Location, for example) names when read relative to
// `base`: an absolute URL stands for itself; "//host/x", "/x", "x", "?q" and "#f" take
// what they leave out from `base`.
Result<Url> resolve_url(const Url& base, std::string_view reference);

}  // namespace kinlume::update
