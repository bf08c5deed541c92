#pragma once
// Filling an endpoint template: "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}", in their percent-encoded form (as a parsed path holds them) and as
// typed (as a query string holds them).
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/common/url.hpp"

namespace kinlume::update {

struct TemplateValues {
  std::string current_version;  // as text; encoded by encode_version when filled in
  std::string target;           // operating-system name, or the check's `target`
  std::string arch;
  std::string bundle_type;  // package-kind name for URLs ("unknown" when not known)
};

// Control characters, "+" and bytes from 0x80 up become "%XX" (upper-case hex), so a
// build-metadata "+5" travels as "%2B5" instead of turning into a space.
std::string encode_version(std::string_view version);

// Replaces the placeholders in `href` (the endpoint's serialised URL), the encoded forms
// first, then the typed ones, each in the order listed above.
std::string fill_url_template(std::string_view href, const TemplateValues& values);

// fill_url_template, then parse_url: the URL to request, or the URL parser's text.
Result<Url> endpoint_url(const Url& endpoint, const TemplateValues& values);

}  // namespace kinlume::update
