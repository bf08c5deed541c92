#include "update/install/installer_kind.hpp"

#include <array>
#include <string_view>

namespace kinlume::update {
namespace {

struct Magic {
  InstallerKind kind;
  std::string_view bytes;  // the package must be at least this long and start with it
};

using namespace std::string_view_literals;

// Checked in this order; the first match decides.
constexpr std::array kMagics = {
    Magic{InstallerKind::Zip, "PK\x03\x04"sv},
    Magic{InstallerKind::Zip, "PK\x05\x06"sv},
    Magic{InstallerKind::Zip, "PK\x07\x08"sv},
    // Spanned archives written by some tools start with a "PK00" marker.
    Magic{InstallerKind::Zip, "PK00PK\x03\x04"sv},
    Magic{InstallerKind::Nsis, "MZ"sv},
    Magic{InstallerKind::Msi, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv},
};

}  // namespace

Result<InstallerKind> recognise_installer(std::span<const std::uint8_t> package) {
  for (const Magic& magic : kMagics) {
    if (package.size() < magic.bytes.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < magic.bytes.size(); ++i) {
      if (package[i] != static_cast<std::uint8_t>(magic.bytes[i])) {
        match = false;
        break;
      }
    }
    if (match) return magic.kind;
  }
  return fail("invalid updater binary format");
}

}  // namespace kinlume::update
