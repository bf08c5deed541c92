#include "host/config/app_config.hpp"

#include <cstddef>
#include <string>

#include "host/config/package_kind_marker.hpp"

// Test builds may point the updater at a local endpoint and key; release builds use
// the values below (see CMakeLists.txt).
#ifndef KINLUME_UPDATE_ENDPOINT
#define KINLUME_UPDATE_ENDPOINT \
  "https://updates.kinlume.app/api/updates/parent/{{target}}/{{arch}}/{{current_version}}"
#endif
#ifndef KINLUME_UPDATE_PUBKEY
// Base64 of the minisign public-key file whose secret half signs released updates.
#define KINLUME_UPDATE_PUBKEY                                                            \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkY4NDM2MEYzM0QwMjE0QQpSV1JLSWRB" \
  "ekR6YUV2NGRVelNqaUs5UW9ObFh5ZytRMVcrVzlDTTdEUEMrdTNLaWMvaE9BcXgxaQo="
#endif
#ifndef KINLUME_PACKAGE_KIND
#define KINLUME_PACKAGE_KIND ""
#endif

namespace kinlume::config {
namespace {

// The installer that ships the executable is named by its packaging step, which rewrites
// the text after this prefix in the executable file (tools/mark_package_kind.cpp). A plain
// build carries the kind of the KINLUME_PACKAGE_KIND option. volatile keeps the compiler
// from folding the text into its reader, so the bytes read are the ones in the file.
constexpr std::size_t kMarkerPrefixSize = sizeof(KINLUME_PACKAGE_KIND_MARKER_PREFIX) - 1;
volatile char kPackageKindMarker[kMarkerPrefixSize + kPackageKindMaxSize + 1] =
    KINLUME_PACKAGE_KIND_MARKER_PREFIX KINLUME_PACKAGE_KIND;

}  // namespace

std::string_view package_kind() {
  static const std::string kind = [] {
    std::string out;
    for (std::size_t i = kMarkerPrefixSize; i < sizeof kPackageKindMarker; ++i) {
      const char c = kPackageKindMarker[i];
      if (c == '\0') break;
      out.push_back(c);
    }
    return out;
  }();
  return kind;
}

std::string_view updater_section_json() {
  static const std::string section = std::string(R"({"dangerousInsecureTransportProtocol":false,)") +
                                     R"("endpoints":[")" KINLUME_UPDATE_ENDPOINT R"("],)" +
                                     R"("pubkey":")" KINLUME_UPDATE_PUBKEY R"(",)" +
                                     R"("windows":{"installMode":"passive"}})";
  return section;
}

}  // namespace kinlume::config
