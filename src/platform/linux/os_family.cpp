/*
 * The answer is fixed at build time; nothing is detected.
 */
#include "platform/os_family.hpp"

namespace kinlume::platform {

OsFamily os_family() { return OsFamily::Linux; }

}  // namespace kinlume::platform
