/*
 * Tells callers at run time that paths follow Windows rules.
 */
#include "platform/path_style.hpp"

namespace kinlume::platform {

PathStyle path_style() { return PathStyle::Windows; }

}  // namespace kinlume::platform
