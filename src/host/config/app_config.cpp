#include "host/config/app_config.hpp"

#include <string>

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

std::string_view package_kind() { return KINLUME_PACKAGE_KIND; }

std::string_view updater_section_json() {
  static const std::string section = std::string(R"({"dangerousInsecureTransportProtocol":false,)") +
                                     R"("endpoints":[")" KINLUME_UPDATE_ENDPOINT R"("],)" +
                                     R"("pubkey":")" KINLUME_UPDATE_PUBKEY R"(",)" +
                                     R"("windows":{"installMode":"passive"}})";
  return section;
}

}  // namespace kinlume::config
