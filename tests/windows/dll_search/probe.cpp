// A program linked like kinlume.exe (the OS layer and its delay-loaded system DLLs) that
// makes the program's first call and then calls one function of each of those DLLs, so
// that each is loaded. With --unrestricted it leaves the first call out: the run that
// shows what a program without it would load.
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <cstring>

#include "platform/process.hpp"

int main(int argc, char** argv) {
  const bool unrestricted = argc > 1 && std::strcmp(argv[1], "--unrestricted") == 0;
  if (!unrestricted) kinlume::platform::restrict_library_search();

  (void)WinHttpCheckPlatform();
  (void)CertCloseStore(nullptr, 0);
  unsigned char random[8];
  (void)BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  DWORD handle = 0;
  (void)GetFileVersionInfoSizeW(L"kernel32.dll", &handle);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  (void)InitCommonControlsEx(&controls);
  std::puts("probe: called winhttp, crypt32, bcrypt, version and comctl32");
  return 0;
}
