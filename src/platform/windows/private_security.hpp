#pragma once
// The access list of the program's private folders (the update folders, the web view's
// data folder) on Windows.
#include <windows.h>

#include <vector>

#include "base/result.hpp"

namespace kinlume::platform::windows {

// A security descriptor whose protected DACL (the parent's entries do not reach it) holds,
// inherited by everything made inside:
// - the current user: everything;
// - SYSTEM (LocalSystem): reading and passing through, nothing more. msiexec hands the MSI
//   package to the Windows Installer service, which runs as SYSTEM and reads the package
//   from where it lies; without this entry it can't open it. SYSTEM can take any file of
//   the machine anyway, so this lets no one in who was kept out.
// Nobody else: the temporary folder may grant others more than the user's own profile does.
class PrivateSecurity {
 public:
  static Result<PrivateSecurity> create();

  PrivateSecurity(PrivateSecurity&&) = default;
  PrivateSecurity& operator=(PrivateSecurity&&) = default;

  // Valid as long as this object does not move.
  SECURITY_ATTRIBUTES* attributes();
  // The DACL itself, for reading.
  const ACL* acl() const { return reinterpret_cast<const ACL*>(acl_.data()); }

 private:
  PrivateSecurity() = default;
  std::vector<BYTE> user_;
  std::vector<BYTE> system_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// What SYSTEM may do in a private folder: read files and folders, and pass through.
inline constexpr DWORD kSystemAccess = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

}  // namespace kinlume::platform::windows
