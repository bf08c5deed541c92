/*
 * Turns the running build's version, system, architecture and package kind into the names an
 * update check works with. One table serves both directions of the kind mapping, so the name read
 * from the build option and the one written into platform keys stay the same. The identity is
 * picked at run time by OS family, and its keys are then derived from it.
 */
#include "update/check/build_identity.hpp"

#include <array>
#include <utility>

#include "host/config/app_config.hpp"
#include "platform/os_family.hpp"

namespace kinlume::update {

namespace {

constexpr std::array<std::pair<PackageKind, std::string_view>, 6> kKindNames{{
    {PackageKind::Nsis, "nsis"},
    {PackageKind::Msi, "msi"},
    {PackageKind::Deb, "deb"},
    {PackageKind::Rpm, "rpm"},
    {PackageKind::AppImage, "appimage"},
    {PackageKind::App, "app"},
}};

}  // namespace

PackageKind package_kind_from_name(std::string_view name) {
  for (const auto& [kind, text] : kKindNames) {
    if (text == name) return kind;
  }
  return PackageKind::Unknown;
}

std::optional<std::string_view> package_kind_key_name(PackageKind kind) {
  for (const auto& [k, text] : kKindNames) {
    if (k == kind) return text;
  }
  // Unknown has no row in the table, so it ends here and each caller picks its own fallback.
  return std::nullopt;
}

std::string_view package_kind_url_name(PackageKind kind) {
  return package_kind_key_name(kind).value_or("unknown");
}

BuildIdentity windows_identity(std::string version) {
  return {std::move(version), "windows", "x86_64", PackageKind::Nsis};
}

BuildIdentity linux_identity() {
  return {std::string(config::kVersion), "linux", "x86_64",
          package_kind_from_name(config::package_kind())};
}

BuildIdentity current_identity() {
  if (platform::os_family() == platform::OsFamily::Windows) {
    return windows_identity(std::string(config::kVersion));
  }
  return linux_identity();
}

std::vector<std::string> platform_keys(const BuildIdentity& identity) {
  std::vector<std::string> keys;
  std::string base = identity.os + "-" + identity.arch;
  if (auto kind = package_kind_key_name(identity.package_kind)) {
    keys.push_back(base + "-" + std::string(*kind));
  }
  // Moved only now, because the longer key above is built from it.
  keys.push_back(std::move(base));
  return keys;
}

}  // namespace kinlume::update
