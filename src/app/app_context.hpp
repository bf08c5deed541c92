#pragma once
// Everything fixed at build time, assembled once at start and read-only afterwards.
#include "host/assets/asset_table.hpp"
#include "base/result.hpp"

namespace kinlume::app {

struct AppContext {
  const assets::AssetTable* assets = nullptr;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
Result<AppContext> build_context_on_thread();

}  // namespace kinlume::app
