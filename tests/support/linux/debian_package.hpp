#pragma once
// A real Debian package built by dpkg-deb, so the updater's own dpkg-deb can read it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/file_bytes.hpp"
#include "support/linux/run_program.hpp"
#include "support/temp_dir.hpp"

namespace kinlume::update::testing {

// With these control fields and `filler` bytes of data.
inline Bytes built_debian_package(const std::string& name, const std::string& version,
                                  std::size_t filler = 0) {
  TempDir dir;
  const std::filesystem::path root = dir.path() / "root";
  std::filesystem::create_directories(root / "DEBIAN");
  std::filesystem::create_directories(root / "usr/share/kinlume-test");
  std::ofstream(root / "DEBIAN/control")
      << "Package: " << name << "\nVersion: " << version
      << "\nArchitecture: amd64\nMaintainer: Test <test@kinlume.invalid>\n"
      << "Description: a package of the update tests\n";
  Bytes data;
  for (std::size_t i = 0; i < filler; ++i) data.push_back(static_cast<std::uint8_t>(i * 11));
  write_file(root / "usr/share/kinlume-test/data", data);
  const std::filesystem::path deb = dir.path() / "package.deb";
  if (!run({"dpkg-deb", "-Zgzip", "--root-owner-group", "--build", root.string(), deb.string()})) {
    throw std::runtime_error("dpkg-deb --build failed");
  }
  return read_file(deb);
}

}  // namespace kinlume::update::testing
