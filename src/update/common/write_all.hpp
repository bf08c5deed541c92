#pragma once
// Writing a whole buffer to a file descriptor: a short write goes on where it stopped and
// an interrupted one is repeated, so only a real failure ends it (with its OS error text).
#include <cstdint>
#include <span>

#include "host/result.hpp"

namespace kinlume::update {

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace kinlume::update
