/*
 * Calls write() until the whole span is out, with `written` marking where the next call starts. An
 * empty span succeeds without a call; bytes written before a failure stay written.
 */
#include "update/common/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "update/common/os_error.hpp"

namespace kinlume::update {

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace kinlume::update
