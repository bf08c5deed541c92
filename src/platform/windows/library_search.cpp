// Where the program's libraries come from. The DLLs of the import table that are not
// among the system's KnownDLLs are delay-loaded (cmake/windows.cmake), so none of them is
// looked for before this has run; those loaded by hand name the system folder themselves.
#include <windows.h>

#include "platform/process.hpp"

namespace kinlume::platform {

void restrict_library_search() {
  // Libraries loaded by name: the system folder only. (The program's own folder would be
  // searched first otherwise, and a download folder may hold a DLL of any name.)
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The current folder out of the older search order too, for any code that asks for it.
  ::SetDllDirectoryW(L"");
}

}  // namespace kinlume::platform
