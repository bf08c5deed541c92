#pragma once
// The system's own text for an error code (FormatMessageW), as one line of UTF-8.
#include <windows.h>

#include <string>

namespace kinlume::platform::windows {

// The text of `code`, from `module`'s message table when it has one (WinHTTP keeps its
// own) and else from the system's, without its closing line break and spaces and, unless
// `keep_period`, its final full stop. Empty when there is none: Wine lacks the texts of
// many codes, so each caller says what stands in.
std::string system_message(DWORD code, HMODULE module = nullptr, bool keep_period = false);

}  // namespace kinlume::platform::windows
