// The process environment.
#include <stdlib.h>
#include <windows.h>

#include "platform/process.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform {

// The C runtime's copy and the system's block both: _wputenv_s updates the first and passes
// the change on to SetEnvironmentVariableW, which is what a loaded library reads.
void set_environment(const std::string& name, const std::string& value) {
  _wputenv_s(windows::widen(name).c_str(), windows::widen(value).c_str());
}

std::optional<std::string> get_environment(const std::string& name) {
  const std::wstring wide = windows::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return windows::narrow(value);
    }
    value.resize(length);
  }
}

// From the system itself, never from the environment, which the starting program chose.
std::optional<std::string> system_folder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return std::nullopt;
    if (length < folder.size()) {
      folder.resize(length);
      return windows::narrow(folder);
    }
    folder.resize(length);
  }
}

}  // namespace kinlume::platform
