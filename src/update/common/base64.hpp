#pragma once
// common/: the text formats every stage shares (base64, versions, dates, URLs, JSON fields).
// Strict standard base64 (RFC 4648 alphabet with "+" and "/", padding required and
// canonical), as signatures and keys are written. Nothing is skipped: whitespace or
// a line break inside the text is an error, so one text has exactly one decoding.
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/result.hpp"

namespace kinlume::update {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace kinlume::update
