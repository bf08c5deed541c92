#pragma once
// The marker through which the packaging step names the installer that ships the
// executable: this prefix, then the kind's name padded with zero bytes to
// kPackageKindMaxSize bytes, then one more zero byte. It occurs exactly once in the
// executable file, so a tool can find and rewrite it without parsing the file.
#include <cstddef>

#define KINLUME_PACKAGE_KIND_MARKER_PREFIX "\x01kinlume-package-kind\x02"

namespace kinlume::config {

inline constexpr std::size_t kPackageKindMaxSize = 16;

}  // namespace kinlume::config
