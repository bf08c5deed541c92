// The title bar's theme: what the registry says the user chose, which setting changes
// count, and the window manager taking the attribute. The colour itself only a real
// Windows desktop shows.
#include "platform/windows/window/title_bar_theme.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

namespace kinlume::platform::windows {
namespace {

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kValue[] = L"AppsUseLightTheme";

std::optional<DWORD> read_value() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalize, kValue, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

void write_value(std::optional<DWORD> value) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value) {
    const DWORD v = *value;
    EXPECT_EQ(::RegSetValueExW(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                               sizeof v),
              ERROR_SUCCESS);
  } else {
    const LSTATUS deleted = ::RegDeleteValueW(key, kValue);
    EXPECT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND);
  }
  ::RegCloseKey(key);
}

TEST(TitleBarTheme, TheUsersChoiceIsReadFromTheRegistry) {
  const std::optional<DWORD> saved = read_value();
  struct Case {
    std::optional<DWORD> value;
    bool dark;
  };
  const Case cases[] = {
      {std::nullopt, false},  // no choice recorded: light, as before the dark theme existed
      {0, true},
      {1, false},
      {2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::to_string(*c.value) : "absent");
    write_value(c.value);
    EXPECT_EQ(apps_use_dark_theme(), c.dark);
  }
  write_value(saved);
}

TEST(TitleBarTheme, OnlyAChangeOfTheColourSetCounts) {
  struct Case {
    UINT message;
    const wchar_t* area;
    bool counts;
  };
  const Case cases[] = {
      {WM_SETTINGCHANGE, L"ImmersiveColorSet", true},
      {WM_SETTINGCHANGE, L"Environment", false},
      {WM_SETTINGCHANGE, L"immersivecolorset", true},
      {WM_SETTINGCHANGE, nullptr, false},
      {WM_THEMECHANGED, L"ImmersiveColorSet", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area != nullptr ? c.area : L"(none)");
    EXPECT_EQ(is_theme_change(c.message, reinterpret_cast<LPARAM>(c.area)), c.counts);
  }
}

TEST(TitleBarTheme, TheWindowManagerTakesTheThemeInBothStates) {
  const std::optional<DWORD> saved = read_value();
  HWND window = ::CreateWindowExW(0, L"STATIC", L"theme", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // Wine without a display (the unit tests' run) makes no top-level window; a message-only
  // one still carries the call through to the window manager's function.
  if (window == nullptr) {
    window = ::CreateWindowExW(0, L"STATIC", L"theme", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
  }
  ASSERT_NE(window, nullptr) << ::GetLastError();
  for (DWORD light : {0u, 1u}) {
    SCOPED_TRACE(light);
    write_value(light);
    auto applied = apply_title_bar_theme(window);
    EXPECT_TRUE(applied.ok()) << applied.error();
  }
  ::DestroyWindow(window);
  write_value(saved);
}

}  // namespace
}  // namespace kinlume::platform::windows
