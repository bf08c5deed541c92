/*
 * Tells callers at run time that this build is for Windows.
 */
#include "platform/os_family.hpp"

namespace kinlume::platform {

OsFamily os_family() { return OsFamily::Windows; }

}  // namespace kinlume::platform
