// Random bytes from the system: ProcessPrng where Windows has it (bcryptprimitives.dll,
// Windows 10 on), BCryptGenRandom with the system's preferred generator elsewhere.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/random.hpp"
#include "platform/windows/random_sources.hpp"

namespace kinlume::platform {
namespace windows {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);
using GenRandomFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// A function of a system DLL, looked up by hand and only in the system folder, never a
// planted DLL of the same name: the first random bytes are drawn before main (the web
// view loader's stack cookie), before the program has restricted where libraries come from.
template <typename Function>
Function system_function(const wchar_t* dll, const char* name) {
  HMODULE module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function =
      system_function<ProcessPrngFunction>(L"bcryptprimitives.dll", "ProcessPrng");
  return function;
}

GenRandomFunction gen_random() {
  static const GenRandomFunction function =
      system_function<GenRandomFunction>(L"bcrypt.dll", "BCryptGenRandom");
  return function;
}

}  // namespace

bool has_process_prng() { return process_prng() != nullptr; }

bool process_prng_bytes(void* out, std::size_t size) {
  const ProcessPrngFunction function = process_prng();
  return function != nullptr && function(static_cast<PBYTE>(out), size);
}

bool bcrypt_random_bytes(void* out, std::size_t size) {
  const GenRandomFunction generate = gen_random();
  if (generate == nullptr) return false;
  auto* bytes = static_cast<PUCHAR>(out);
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(generate(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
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
