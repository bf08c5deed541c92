#pragma once
// What this build is, as the update check names it in URLs and platform keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinlume::update {

// The kind of package the application was installed from.
enum class PackageKind { Nsis, Msi, Deb, Rpm, AppImage, App, Unknown };

// "nsis", "msi", "deb", "rpm", "appimage", "app"; anything else is Unknown.
PackageKind package_kind_from_name(std::string_view name);
// The name used in URLs: the kind's name, or "unknown".
std::string_view package_kind_url_name(PackageKind kind);
// The name used in platform keys: the kind's name, or none for Unknown.
std::optional<std::string_view> package_kind_key_name(PackageKind kind);

struct BuildIdentity {
  std::string version;  // the running version, a semantic version
  std::string os;       // "windows", "linux"
  std::string arch;     // "x86_64"
  PackageKind package_kind = PackageKind::Unknown;
};

// The Windows x86-64 NSIS build (the product's reference identity; used by tests).
BuildIdentity windows_identity(std::string version = "0.1.0");
// This Linux build: package kind from the build option (config::package_kind()).
BuildIdentity linux_identity();
// The identity of the running build.
BuildIdentity current_identity();

// The default platform keys, in the order they are tried:
// os-arch-kind (only when the kind is known), then os-arch.
std::vector<std::string> platform_keys(const BuildIdentity& identity);

}  // namespace kinlume::update
