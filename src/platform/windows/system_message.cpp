/*
 * Turns an error code into one line of UTF-8, asking the module's messages first and the system's
 * alone if that gives nothing.
 */
#include "platform/windows/system_message.hpp"

#include "platform/windows/wide_string.hpp"

namespace kinlume::platform::windows {
namespace {

std::wstring format(DWORD code, HMODULE module) {
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores the address of its own buffer here, hence the cast;
  // LocalFree releases it.
  const DWORD length =
      ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) ::LocalFree(buffer);
  return text;
}

}  // namespace

std::string system_message(DWORD code, HMODULE module, bool keep_period) {
  std::wstring text = module != nullptr ? format(code, module) : L"";
  if (text.empty()) text = format(code, nullptr);
  // Trims any mix of these: "Denied. \r\n" becomes "Denied", or "Denied." with keep_period.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           (!keep_period && text.back() == L'.'))) {
    text.pop_back();
  }
  return narrow(text);
}

}  // namespace kinlume::platform::windows
