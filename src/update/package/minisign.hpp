#pragma once
// Verification of an update package against its minisign signature and the configured
// public key. Both texts are base64 of the files that minisign writes: the manifest
// carries the .sig file, the build carries the public-key file.
#include <cstdint>
#include <span>
#include <string_view>

#include "host/result.hpp"

namespace kinlume::update {

// Succeeds only when every step passes; the error text is the one the page sees.
Result<void> verify_signature(std::span<const std::uint8_t> package,
                              std::string_view signature_base64,
                              std::string_view public_key_base64);

}  // namespace kinlume::update
