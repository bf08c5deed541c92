// The configuration section "updater" read from JSON text. Whatever is accepted must be
// usable as read: endpoints that are absolute URLs (https only, unless the insecure
// switch is on) and that read again as themselves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "update/check/updater_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kinlume::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = read_updater_config(text);
  if (!config) {
    FUZZ_CHECK(!config.error().empty(), "an error has a text");
    return 0;
  }
  for (const Url& endpoint : config->endpoints) {
    if (!config->dangerous_insecure_transport_protocol) {
      FUZZ_CHECK(endpoint.scheme == "https", "only https unless relaxed");
      FUZZ_CHECK(endpoint.href.starts_with("https://"), "the serialised URL says so too");
    }
    auto again = parse_url(endpoint.href);
    FUZZ_CHECK(again.ok(), "a stored endpoint reads again");
    FUZZ_CHECK(again->href == endpoint.href && again->scheme == endpoint.scheme,
               "and reads as itself");
  }
  const WindowsConfig windows = config->windows_or_default();
  FUZZ_CHECK(windows.install_mode == InstallMode::BasicUi ||
                 windows.install_mode == InstallMode::Quiet ||
                 windows.install_mode == InstallMode::Passive,
             "a known install mode");
  return 0;
}
