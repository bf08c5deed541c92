#pragma once
// The two system sources behind random_bytes, each on its own so that both can be tested
// on a system that has both.
#include <cstddef>

namespace kinlume::platform::windows {

// Whether this system has ProcessPrng (Windows 10 on; Wine 8 lacks it).
bool has_process_prng();
// False when the source is missing or failed; then `out` is not to be used.
bool process_prng_bytes(void* out, std::size_t size);
bool bcrypt_random_bytes(void* out, std::size_t size);

}  // namespace kinlume::platform::windows
