#pragma once
// What kind of installer a downloaded package is, judged by its first bytes only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace kinlume::update {

enum class InstallerKind { Zip, Nsis, Msi, Deb };

// The most of a package's beginning that recognise_installer reads (a Debian package's
// archive magic and first member header); a package is recognised from that much alone.
inline constexpr std::size_t kInstallerMarkBytes = 8 + 60;

// `os` is the build identity's operating system: a Debian package is one more kind for
// "linux" builds only, so a Windows build knows exactly the three Windows kinds. Fails
// with "invalid updater binary format" for anything else.
Result<InstallerKind> recognise_installer(std::span<const std::uint8_t> package,
                                          std::string_view os);

}  // namespace kinlume::update
