// Stands in for the system's powershell.exe in the installer test (Wine's own does nothing):
// appends one JSON line to the file named by KINLUME_TEST_POWERSHELL_LOG with the command
// line exactly as the installer wrote it, the file that KINLUME_WEBVIEW2_SETUP names (how the
// installer hands over where the bootstrapper goes) and whether that file's folder exists;
// then ends with 3, as the installer's command does when the bootstrapper's signature is
// not Microsoft's.
#include <windows.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/windows/wide_string.hpp"

using kinlume::platform::windows::narrow;

int main() {
  wchar_t log[MAX_PATH];
  if (GetEnvironmentVariableW(L"KINLUME_TEST_POWERSHELL_LOG", log, MAX_PATH) == 0) return 2;
  nlohmann::json line = {{"command_line", narrow(GetCommandLineW())}, {"setup", nullptr}};
  wchar_t setup[32768];
  const DWORD length = GetEnvironmentVariableW(L"KINLUME_WEBVIEW2_SETUP", setup, 32768);
  if (length > 0 && length < 32768) {
    const std::wstring path(setup, length);
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    line["setup"] = narrow(path);
    line["folder_exists"] = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  std::FILE* out = _wfopen(log, L"ab");
  if (out == nullptr) return 2;
  std::fputs((line.dump() + "\n").c_str(), out);
  std::fclose(out);
  return 3;
}
