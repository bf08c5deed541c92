// The process environment.
#include <stdlib.h>

#include "platform/platform.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform {

// The C runtime's copy and the system's block both: _wputenv_s updates the first and passes
// the change on to SetEnvironmentVariableW, which is what a loaded library reads.
void set_environment(const std::string& name, const std::string& value) {
  _wputenv_s(windows::widen(name).c_str(), windows::widen(value).c_str());
}

}  // namespace kinlume::platform
