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

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
}

// A Debian package is an ar archive whose first member is "debian-binary". The archive's
// magic, then the member's whole 60-byte header: its 16-byte name field (the name padded
// with spaces, or ended by "/" as GNU ar writes it) and the header's closing "`\n". The
// rest is for the system's package installer to judge.
constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::size_t kArHeaderSize = 60;
constexpr std::size_t kArNameSize = 16;
constexpr std::string_view kDebianFirstMember = "debian-binary";
static_assert(kArMagic.size() + kArHeaderSize <= kInstallerMarkBytes);

bool is_debian_package(std::span<const std::uint8_t> package) {
  if (!starts_with(package, kArMagic)) return false;
  if (package.size() < kArMagic.size() + kArHeaderSize) return false;
  const auto header = package.subspan(kArMagic.size(), kArHeaderSize);
  if (!starts_with(header, kDebianFirstMember)) return false;
  for (std::size_t i = kDebianFirstMember.size(); i < kArNameSize; ++i) {
    const char c = static_cast<char>(header[i]);
    if (c != ' ' && !(c == '/' && i == kDebianFirstMember.size())) return false;
  }
  return header[kArHeaderSize - 2] == '`' && header[kArHeaderSize - 1] == '\n';
}

}  // namespace

Result<InstallerKind> recognise_installer(std::span<const std::uint8_t> package,
                                          std::string_view os) {
  for (const Magic& magic : kMagics) {
    if (starts_with(package, magic.bytes)) return magic.kind;
  }
  if (os == "linux" && is_debian_package(package)) return InstallerKind::Deb;
  return fail("invalid updater binary format");
}

}  // namespace kinlume::update
