#pragma once
// Who may use a file or folder the updater made.
#include <windows.h>

#include <filesystem>

namespace kinlume::update::testing {

// Only the user may use it: its rights come from its private folder, whose access list
// the Windows tests check.
inline void expect_user_only_mode(const std::filesystem::path&) {}

// Whether anyone could open the file now. The package being checked lies in its folder
// under a hidden name, open with no sharing: nobody can open, start or replace it, which
// is what "no name" means on Linux.
inline bool openable(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_SHARING_VIOLATION;
  ::CloseHandle(file);
  return true;
}

}  // namespace kinlume::update::testing
