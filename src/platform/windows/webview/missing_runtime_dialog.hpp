#pragma once
// The notice shown when no WebView2 runtime is available to this user.
#include <windows.h>

namespace kinlume::platform::windows {

// Shows the task dialog, owned by `owner` (may be null), and returns once it is dismissed.
void show_missing_runtime_dialog(HWND owner);

}  // namespace kinlume::platform::windows
