#pragma once
// common/: what every stage shares: text formats (base64, versions, dates, URLs, JSON), OS errors.
// Strict standard base64 (RFC 4648 alphabet with "+" and "/", padding required and
// canonical), as signatures and keys are written. Nothing is skipped: whitespace or
// a line break inside the text is an error, so one text has exactly one decoding.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kinlume::update {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace kinlume::update
