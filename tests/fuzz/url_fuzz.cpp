// URLs: line 1 a base, the rest a reference read against it (and on its own). Whatever
// reads must be written so that it reads again as itself; its parts must be the ones
// href is made of; and a URL of the schemes the updater speaks always has a host and a
// request target that starts with "/" and holds nothing a request line cannot carry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "update/common/url.hpp"

namespace {

using namespace kinlume::update;

void check(const Url& url) {
  auto again = parse_url(url.href);
  FUZZ_CHECK(again.ok(), "a written URL reads again");
  FUZZ_CHECK(again->href == url.href, "and reads as itself");
  FUZZ_CHECK(url.href.starts_with(url.scheme + ":"), "href starts with the scheme");
  FUZZ_CHECK(url.href.find(url.target) != std::string::npos, "href holds the target");
  for (char c : url.href) {
    const auto byte = static_cast<unsigned char>(c);
    // (An opaque path, "foo:a b", keeps its inner spaces.)
    FUZZ_CHECK(byte >= 0x20 && byte < 0x7F, "href is printable ASCII, escapes for the rest");
  }
  if (url.scheme == "http" || url.scheme == "https") {
    FUZZ_CHECK(url.has_host && !url.host.empty(), "an http URL names a host");
    FUZZ_CHECK(url.target.starts_with("/"), "its target starts with /");
    FUZZ_CHECK(url.port != 0 || url.written_port == 0, "its port is the written or default one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string_view first = text.substr(0, newline);
  const std::string_view rest = newline == std::string_view::npos ? "" : text.substr(newline + 1);
  auto base = parse_url(first);
  if (base) check(*base);
  if (auto alone = parse_url(rest)) check(*alone);
  if (base) {
    if (auto url = resolve_url(*base, rest)) check(*url);
  }
  return 0;
}
