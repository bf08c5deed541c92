#pragma once
// A window icon made from RGBA pixels.
#include <windows.h>

#include <cstdint>

namespace kinlume::platform::windows {

// Null when the pixels are missing or the icon cannot be made. DestroyIcon when done.
HICON icon_from_rgba(const std::uint8_t* rgba, int width, int height);

}  // namespace kinlume::platform::windows
