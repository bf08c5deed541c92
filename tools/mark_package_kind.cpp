// Packaging step: names the installer that ships an executable by rewriting the package
// kind in its marker (host/config/package_kind_marker.hpp), in place.
//
//   kinlume_mark_package_kind <executable> <kind>
//
// Fails unless the marker occurs exactly once, so a stray copy of the prefix can never
// be rewritten instead of the one the program reads.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/config/package_kind_marker.hpp"

namespace {

constexpr std::string_view kPrefix = KINLUME_PACKAGE_KIND_MARKER_PREFIX;

bool valid_kind(std::string_view kind) {
  return !kind.empty() && kind.size() <= kinlume::config::kPackageKindMaxSize &&
         std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kinlume_mark_package_kind <executable> <kind>\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::string_view kind = argv[2];
  if (!valid_kind(kind)) {
    std::cerr << "invalid package kind: " << kind << "\n";
    return 1;
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) {
    std::cerr << "cannot open " << path << "\n";
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::size_t at = bytes.find(kPrefix);
  if (at == std::string::npos || bytes.find(kPrefix, at + 1) != std::string::npos) {
    std::cerr << path << ": the package kind marker must occur exactly once\n";
    return 1;
  }
  std::string field(kind);
  field.resize(kinlume::config::kPackageKindMaxSize + 1, '\0');
  if (at + kPrefix.size() + field.size() > bytes.size()) {
    std::cerr << path << ": the package kind marker is cut short\n";
    return 1;
  }
  file.clear();
  file.seekp(static_cast<std::streamoff>(at + kPrefix.size()));
  file.write(field.data(), static_cast<std::streamsize>(field.size()));
  file.flush();
  if (!file) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
