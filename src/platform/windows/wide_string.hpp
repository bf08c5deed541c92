#pragma once
// UTF-8 (the host's text everywhere) to UTF-16 (what every wide Win32 call takes) and back.
// Invalid sequences become U+FFFD rather than failing, so a bad name can be reported.
#include <string>
#include <string_view>

namespace kinlume::platform::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace kinlume::platform::windows
