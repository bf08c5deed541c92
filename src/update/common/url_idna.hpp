#pragma once
// A host name in the ASCII form a browser sends: "bücher.de" reads "xn--bcher-kva.de".
// Unicode's IDNA processing (UTS #46) as URLs use it: nontransitional, hyphens anywhere,
// STD3 rules off, joiners and right-to-left labels checked, no DNS length limits.
#include <optional>
#include <string>
#include <string_view>

namespace kinlume::update {

// `domain` is UTF-8; none when a label is refused.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace kinlume::update
