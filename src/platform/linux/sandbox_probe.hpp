#pragma once
// Linux layer internals: whether the web view's sandbox can start on this system.
#include "base/result.hpp"

namespace kinlume::platform {

// The engine runs its renderer and its D-Bus proxy under bubblewrap. Where bubblewrap or
// the proxy is missing, or may not create namespaces (a container without the right to,
// user namespaces switched off), the engine aborts at its first renderer with a line about
// a proxy. Asked before the web view exists, this gives the reason instead.
Result<void> sandbox_can_start();

}  // namespace kinlume::platform
