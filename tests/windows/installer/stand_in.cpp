// Stands in for kinlume.exe in the installer tests, as long as the real program can't run
// here: it carries the same package-kind marker (the packaging step rewrites it) and, when
// started, appends one JSON line to the file named by KINLUME_TEST_START_LOG: its version,
// the package kind it reads, its path and its arguments as the C runtime split them, which
// is how the real program receives them. With KINLUME_TEST_STAND_IN_STAYS set it keeps
// running with a (hidden) window, as the real program does, until that window is asked
// to close; it then appends {"closed": version}.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/config/app_config.hpp"

int main(int argc, char** argv) {
  const char* log = std::getenv("KINLUME_TEST_START_LOG");
  if (log == nullptr || *log == '\0') return 2;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  char utf8[4 * MAX_PATH];
  const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), utf8, sizeof utf8,
                                       nullptr, nullptr);
  const nlohmann::json line = {{"version", KINLUME_STAND_IN_VERSION},
                               {"kind", std::string(kinlume::config::package_kind())},
                               {"path", std::string(utf8, size > 0 ? size : 0)},
                               {"args", std::vector<std::string>(argv + 1, argv + argc)}};
  std::FILE* out = std::fopen(log, "ab");
  if (out == nullptr) return 3;
  std::fputs((line.dump() + "\n").c_str(), out);
  std::fclose(out);
  const char* stay = std::getenv("KINLUME_TEST_STAND_IN_STAYS");
  if (stay == nullptr || *stay == '\0') return 0;
  // Kept running, as a program an installer has to close first.
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
  };
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KinlumeStandIn";
  RegisterClassW(&window_class);
  CreateWindowW(L"KinlumeStandIn", L"Kinlume", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                window_class.hInstance, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  out = std::fopen(log, "ab");
  if (out == nullptr) return 3;
  std::fputs((nlohmann::json{{"closed", KINLUME_STAND_IN_VERSION}}.dump() + "\n").c_str(), out);
  std::fclose(out);
  return 0;
}
