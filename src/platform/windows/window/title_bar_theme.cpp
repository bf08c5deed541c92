#include "platform/windows/window/title_bar_theme.hpp"

#include <cstdio>
#include <string>

namespace kinlume::platform::windows {
namespace {

// The attribute's number since Windows 10 20H1, and the one earlier builds of Windows 10
// used for it (their headers do not name either).
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// Loaded when first needed and only from the system folder: dwmapi.dll is not one of the
// DLLs the system always takes from there.
SetWindowAttribute set_window_attribute() {
  static const SetWindowAttribute function = [] {
    HMODULE module = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return SetWindowAttribute{nullptr};
    return reinterpret_cast<SetWindowAttribute>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DwmSetWindowAttribute")));
  }();
  return function;
}

std::string hresult_text(HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

}  // namespace

bool apps_use_dark_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

Result<void> apply_title_bar_theme(HWND window) {
  const SetWindowAttribute set = set_window_attribute();
  if (set == nullptr) return fail("the window manager offers no window attributes");
  const BOOL dark = apps_use_dark_theme() ? TRUE : FALSE;
  HRESULT result = set(window, kImmersiveDarkMode, &dark, sizeof dark);
  if (FAILED(result)) result = set(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
  if (FAILED(result)) {
    return fail("the title bar's theme could not be set (" + hresult_text(result) + ")");
  }
  return {};
}

bool is_theme_change(UINT message, LPARAM lparam) {
  if (message != WM_SETTINGCHANGE || lparam == 0) return false;
  return ::lstrcmpiW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0;
}

}  // namespace kinlume::platform::windows
