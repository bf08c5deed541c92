// Random bytes from the system: ProcessPrng where Windows has it (bcryptprimitives.dll,
// Windows 10 on), BCryptGenRandom with the system's preferred generator elsewhere.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/platform.hpp"
#include "platform/windows/random_sources.hpp"

namespace kinlume::platform {
namespace windows {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// Looked up once; only from the system folder, never a planted DLL of the same name.
ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = [] {
    HMODULE module =
        ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return ProcessPrngFunction{nullptr};
    return reinterpret_cast<ProcessPrngFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
  }();
  return function;
}

}  // namespace

bool has_process_prng() { return process_prng() != nullptr; }

bool process_prng_bytes(void* out, std::size_t size) {
  const ProcessPrngFunction function = process_prng();
  return function != nullptr && function(static_cast<PBYTE>(out), size);
}

bool bcrypt_random_bytes(void* out, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(out);
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += piece;
    size -= piece;
  }
  return true;
}

}  // namespace windows

void random_bytes(void* out, std::size_t size) {
  if (windows::process_prng_bytes(out, size)) return;
  // Without a random source there is no safe way on: keys made of anything else would
  // be guessable.
  if (!windows::bcrypt_random_bytes(out, size)) std::abort();
}

}  // namespace kinlume::platform
