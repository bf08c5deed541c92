#pragma once
// Fetching an update package into memory, with progress events for the page.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge/service.hpp"
#include "host/result.hpp"
#include "update/service/pending_update.hpp"

namespace kinlume::update {

// The standard reason phrase of an HTTP status code, if it has one.
std::optional<std::string_view> reason_phrase(int status);

// "`Download request failed with status: {code} {reason}`".
std::string download_status_error(int status);

// The expected length from a Content-Length value: only an unsigned decimal number (a
// leading "+" allowed) that fits in 64 bits counts; anything else gives none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Downloads the update's package (its URL, headers, proxy and time limit; Accept is
// "application/octet-stream" unless the headers name one). Sends Started, Progress and
// Finished on `events` (which may be null) as the body arrives; a failed request sends
// nothing more. The bytes are not verified here.
Result<std::vector<std::uint8_t>> download_package(const PendingUpdate& update,
                                                   const std::shared_ptr<bridge::Channel>& events);

}  // namespace kinlume::update
