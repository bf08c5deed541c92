#pragma once
// Texts in COM task memory, as WebView2 hands them out: read as UTF-8, then freed.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "platform/windows/wide_string.hpp"

namespace kinlume::platform::windows {

inline std::string take_co_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace kinlume::platform::windows
