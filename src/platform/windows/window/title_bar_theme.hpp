#pragma once
// The title bar in the system's light or dark theme: the window frame is drawn by the
// desktop window manager, which keeps it light unless told otherwise.
#include <windows.h>

#include <optional>

#include "base/result.hpp"

namespace kinlume::platform::windows {

// The user's choice for programs (Settings > Personalisation > Colours), as the registry
// value HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize\AppsUseLightTheme
// holds it: 0 is dark, anything else light; without the value (older systems) light.
bool apps_use_dark_theme();

// Gives the window's title bar the theme of apps_use_dark_theme() (the window manager's
// immersive dark mode attribute). An error when the system can't (dwmapi or the attribute
// missing); the title bar then stays as it was.
Result<void> apply_title_bar_theme(HWND window);

// Whether a WM_SETTINGCHANGE message says that the theme changed ("ImmersiveColorSet").
bool is_theme_change(UINT message, LPARAM lparam);

}  // namespace kinlume::platform::windows
