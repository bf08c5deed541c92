#pragma once
// A fresh folder of its own in the system's temporary folder, removed with everything in
// it when the test is done.
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kinlume::update::testing {

class TempDir {
 public:
  TempDir() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[9];
      std::snprintf(suffix, sizeof suffix, "%08x", randombytes_random());
      const std::filesystem::path candidate = parent / ("kinlume-test-" + std::string(suffix));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no free name for a temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kinlume::update::testing
