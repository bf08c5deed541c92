#include "platform/process.hpp"

namespace kinlume::platform {

// The dynamic linker takes libraries from the system's fixed paths (and the RPATH, which
// this program has none of): nothing to restrict.
void restrict_library_search() {}

}  // namespace kinlume::platform
