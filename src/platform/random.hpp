#pragma once
// Random bytes from the system's own source, for keys and tokens. One implementation per
// OS (src/platform/<os>/random.cpp).
#include <cstddef>

namespace kinlume::platform {

void random_bytes(void* out, std::size_t size);

}  // namespace kinlume::platform
