#pragma once
// Which rules the paths of the system the program is built for follow. The portable path
// rules of both kinds are always built and tested; this picks the one the page is served.
namespace kinlume::platform {

enum class PathStyle {
  Posix,    // "/" alone separates; "/" begins an absolute path; lists use ":"
  Windows,  // "\" and "/" separate; drive letters and UNC shares; lists use ";"
};

// The build's own: Windows on Windows, Posix elsewhere (src/platform/<os>/path_style.cpp).
PathStyle path_style();

}  // namespace kinlume::platform
