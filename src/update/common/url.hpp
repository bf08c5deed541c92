#pragma once
// URL parsing for endpoints, proxies and download addresses, on libcurl's URL API.
// A parsed URL is kept in its serialised form, written the way a browser writes it:
// scheme and host lower-cased, and in the path the characters a browser escapes there
// (braces among them) percent-encoded, so "{{target}}" in a path reads "%7B%7Btarget%7D%7D".
#include <string>
#include <string_view>

#include "host/result.hpp"

namespace kinlume::update {

struct Url {
  std::string href;    // serialised URL
  std::string scheme;  // lower case, without ":"
};

// Accepts absolute URLs only; the error is the URL parser's text.
Result<Url> parse_url(std::string_view text);

}  // namespace kinlume::update
