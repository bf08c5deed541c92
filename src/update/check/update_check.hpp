#pragma once
// check/: finding an update: configuration, this build's identity, the manifest, the check.
// One update check: forms each endpoint's URL, asks the endpoints one after another,
// reads the release manifest, decides whether it is an update and for which download.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "update/check/updater_config.hpp"
#include "update/http/http_client.hpp"
#include "update/service/pending_update.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoExtractPath =
    "Failed to determine updater package extract path.";
inline constexpr std::string_view kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";

// The arguments of `plugin:updater|check`, as read from the page (not yet validated).
struct CheckOptions {
  HeaderList headers;  // [name, value] pairs as given
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

// The pending update, or none when there is no update (the page gets null). Every
// failure carries the text the page sees; a failed check leaves nothing behind.
Result<std::optional<PendingUpdate>> check_for_update(const UpdaterConfig& config,
                                                      const UpdaterContext& context,
                                                      const CheckOptions& options);

}  // namespace kinlume::update
