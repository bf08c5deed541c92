#pragma once
// Whether an address the web view reports belongs to one of the host's origins.
#include <string_view>

namespace kinlume::platform::windows {

// True when `url` is `origin` itself or an address under it ("<origin>/..."). The web view
// hands out addresses normalised (scheme and host in lower case, a path after the host),
// so a plain comparison is exact; "<origin>.evil.example/", "<origin>:8080/" and
// "<origin>@evil.example/" are not under it.
bool under_origin(std::string_view url, std::string_view origin);

}  // namespace kinlume::platform::windows
