// The missing-runtime notice: three paragraphs, the second ending in a link to Microsoft's
// download page, which opens in the user's browser.
#include "platform/windows/webview/missing_runtime_dialog.hpp"

#include <commctrl.h>
#include <shellapi.h>

namespace kinlume::platform::windows {
namespace {

constexpr wchar_t kTitle[] = L"Kinlume";
constexpr wchar_t kDownloadPage[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
// The link's text is the page's address.
constexpr wchar_t kText[] =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from "
    L"<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.";

HRESULT CALLBACK on_notification(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // Only the one link of the text exists; its address is ours, not the dialog's.
    (void)lparam;
    ShellExecuteW(nullptr, L"open", kDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog(HWND owner) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = kTitle;
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = kText;
  config.pfCallback = on_notification;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace kinlume::platform::windows
