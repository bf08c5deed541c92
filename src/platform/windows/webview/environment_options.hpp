#pragma once
// The options the WebView2 environment is created with, as the COM object the loader reads.
#include <windows.h>

#include <WebView2.h>

#include <string>

#include "platform/windows/com/com_handler.hpp"

namespace kinlume::platform::windows {

struct EnvironmentSettings {
  std::wstring additional_browser_arguments;
  std::wstring language;
};

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const EnvironmentSettings& settings);

}  // namespace kinlume::platform::windows
