#pragma once
// Test builds only, and only when KINLUME_TEST_BENCH is set: what the benchmarks of bench/
// need inside the running host. The release executable is built without this file, and a
// test host started without the variable behaves exactly as before.
//
// - A bare round trip on the bridge's own transport: the text "kinlume-bench-ping" posted
//   to the bridge's message handler is answered at once with the reply "pong", bypassing
//   the bridge (no JSON, key, permission check or dispatch). It is the engine's floor for
//   page -> host -> page with a reply-capable message in the same web view.
// - A stand-in service under the name "image", a service the permission set grants but
//   this host does not offer (the set is fixed at build time, so a command of the
//   benchmark's own would be refused): `from_bytes` streams numbered messages on a channel,
//   `rgba` sends the same messages to a plain callback. Arguments: `count`, `largeEvery`
//   (every n-th message is large; 0 for none), `largeBytes`, and `onEvent` (a channel) or
//   `callback` (a callback id).
#include <functional>
#include <string>

#include "host/bridge/bridge.hpp"
#include "platform/window.hpp"

namespace kinlume::app::testing {

inline constexpr std::string_view kBenchPing = "kinlume-bench-ping";
inline constexpr std::string_view kBenchPong = "pong";

// Installs both when KINLUME_TEST_BENCH is set. Call before the window is created.
void add_bench_hooks(bridge::Bridge& bridge, platform::WebViewSetup& setup);

}  // namespace kinlume::app::testing
