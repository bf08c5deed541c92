// Test helper, two uses:
//   kinlume_dismiss_dialog dialog      waits for the missing-runtime notice, prints its texts
//                                      and the size of the program's window beside it, then
//                                      presses OK
//   kinlume_dismiss_dialog resources <exe>   prints the version strings, whether icon group
//                                      32512 exists, and the manifest of <exe>
// Everything printed is one "name: value" line, for the test script to compare.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct Found {
  HWND dialog = nullptr;
  HWND main = nullptr;
};

BOOL CALLBACK find_windows(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  const std::wstring cls = class_of(window);
  if (cls == L"#32770" && text_of(window) == L"Kinlume" && IsWindowVisible(window)) {
    found->dialog = window;
  }
  if (cls == L"KinlumeWindow") found->main = window;
  return TRUE;
}

BOOL CALLBACK print_child(HWND child, LPARAM ok_button) {
  const std::wstring text = text_of(child);
  if (!text.empty()) std::printf("child: %s: %s\n", narrow(class_of(child)).c_str(),
                                 narrow(text).c_str());
  if (text == L"OK") *reinterpret_cast<HWND*>(ok_button) = child;
  return TRUE;
}

int dialog() {
  Found found;
  // The notice appears once the program has found no runtime: a second or two under a
  // warm Wine server, far longer on a cold one.
  for (int i = 0; i < 600 && found.dialog == nullptr; ++i) {
    found = Found{};
    EnumWindows(find_windows, reinterpret_cast<LPARAM>(&found));
    if (found.dialog == nullptr) Sleep(100);
  }
  if (found.dialog == nullptr) {
    std::printf("dialog: none\n");
    return 1;
  }
  std::printf("dialog: %s\n", narrow(text_of(found.dialog)).c_str());
  if (found.main != nullptr) {
    RECT client{};
    GetClientRect(found.main, &client);
    std::printf("window: title=%s client=%ldx%ld\n", narrow(text_of(found.main)).c_str(),
                client.right, client.bottom);
    // Asked to shrink to almost nothing, the window keeps its minimum client size.
    SetWindowPos(found.main, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(found.main, &client);
    std::printf("window shrunk: client=%ldx%ld\n", client.right, client.bottom);
  } else {
    std::printf("window: none\n");
  }
  HWND ok = nullptr;
  EnumChildWindows(found.dialog, print_child, reinterpret_cast<LPARAM>(&ok));
  std::fflush(stdout);
  if (ok == nullptr) {
    std::printf("ok: none\n");
    return 1;
  }
  PostMessageW(found.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(ok));
  std::printf("ok: pressed\n");
  return 0;
}

int resources(const wchar_t* exe) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(exe, 0, size, block.data())) {
    std::printf("version: none\n");
    return 1;
  }
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName",
                              L"ProductVersion"}) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
        length > 0) {
      std::printf("%s: %s\n", narrow(name).c_str(), narrow(std::wstring(value, length - 1)).c_str());
    }
  }
  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 1;
  std::printf("icon group 32512: %s\n",
              FindResourceW(module, MAKEINTRESOURCEW(32512), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON))
                  ? "yes" : "no");
  if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST))) {
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    const std::string xml(text, SizeofResource(module, manifest));
    std::printf("manifest common controls 6: %s\n",
                xml.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
                        xml.find("6.0.0.0") != std::string::npos
                    ? "yes" : "no");
    std::printf("manifest dpi awareness: %s\n",
                xml.find("dpiAware") != std::string::npos ? "yes" : "no");
  }
  FreeLibrary(module);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The program's window is measured in physical pixels, as the program itself does.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc == 2 && std::wstring(argv[1]) == L"dialog") return dialog();
  if (argc == 3 && std::wstring(argv[1]) == L"resources") return resources(argv[2]);
  std::fprintf(stderr, "usage: kinlume_dismiss_dialog dialog | resources <exe>\n");
  return 2;
}
