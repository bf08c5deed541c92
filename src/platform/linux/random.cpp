// Random bytes from libsodium, which reads the kernel's source.
#include <cstdlib>

#include <sodium.h>

#include "platform/random.hpp"

namespace kinlume::platform {

void random_bytes(void* out, std::size_t size) {
  if (sodium_init() < 0) {
    // libsodium cannot work without an entropy source; there is no safe fallback.
    std::abort();
  }
  randombytes_buf(out, size);
}

}  // namespace kinlume::platform
