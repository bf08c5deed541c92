// Where the web view keeps its data: the user's local application-data known folder.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "platform/files.hpp"
#include "platform/desktop.hpp"

namespace kinlume::platform {

Result<std::string> app_data_dir(std::string_view identifier) {
  wchar_t* known = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr,
                                               &known);
  if (FAILED(found)) {
    if (known != nullptr) ::CoTaskMemFree(known);
    return fail("the local application data folder is unknown: " +
                os_error_text(static_cast<int>(HRESULT_CODE(found))));
  }
  const std::filesystem::path dir = std::filesystem::path(known) / path_from_utf8(identifier);
  ::CoTaskMemFree(known);
  // The folder holds the saved session: made with the private DACL (the user, and SYSTEM
  // reading).
  if (auto made = ensure_folder(dir); !made) return fail(utf8_of(dir) + ": " + made.error());
  return utf8_of(dir);
}

}  // namespace kinlume::platform
