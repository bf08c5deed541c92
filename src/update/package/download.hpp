#pragma once
// Fetching an update package, piece by piece as it arrives, with progress events for the
// page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/bridge/service.hpp"
#include "base/result.hpp"
#include "update/service/pending_update.hpp"

namespace kinlume::update {

// The standard reason phrase of an HTTP status code, if it has one.
std::optional<std::string_view> reason_phrase(int status);

// "`Download request failed with status: {code} {reason}`".
std::string download_status_error(int status);

// Where the body goes, one piece at a time in arrival order. An error ends the download
// with its text.
using PackageSink = std::function<Result<void>(std::span<const std::uint8_t> piece)>;

// Downloads the update's package (its URL, headers, proxy, time limit and size cap; Accept is
// "application/octet-stream" unless the headers name one) into `sink`, and answers with its
// length. Sends Started, Progress and Finished on `events` (which may be null) as the body
// arrives; a failed request sends nothing more. The bytes are not verified here.
Result<std::uint64_t> download_package(const PendingUpdate& update,
                                       const std::shared_ptr<bridge::Channel>& events,
                                       const PackageSink& sink);

}  // namespace kinlume::update
