// Starting a program once another has ended: a system package installer's hand-over,
// which Windows installers do not use.
#include "platform/process.hpp"

namespace kinlume::platform {

Result<void> launch_detached_then(const Command& first, const Command&) {
  return fail(first.program +
              ": starting a program after another has ended is not available on Windows");
}

}  // namespace kinlume::platform
