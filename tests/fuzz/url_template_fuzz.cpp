// Filling an endpoint template. Line 1 is the endpoint as configured (read as a URL when
// it is one), lines 2 to 5 the current version, target, architecture and package kind.
// The version must travel encoded; filling with values free of placeholders must leave
// none behind; and no value may move the request to another host: the filled URL keeps
// the endpoint's scheme and authority whenever the template has no placeholder there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "update/common/url.hpp"
#include "update/common/url_template.hpp"

namespace {

using namespace kinlume::update;

constexpr std::array<std::string_view, 8> kPlaceholders = {"%7B%7Bcurrent_version%7D%7D",
                                                           "%7B%7Btarget%7D%7D",
                                                           "%7B%7Barch%7D%7D",
                                                           "%7B%7Bbundle_type%7D%7D",
                                                           "{{current_version}}",
                                                           "{{target}}",
                                                           "{{arch}}",
                                                           "{{bundle_type}}"};

bool has_placeholder(std::string_view text) {
  for (auto p : kPlaceholders) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// Could a value hold (part of) a placeholder, or make one together with the text around it?
bool could_form_placeholder(std::string_view text) {
  return text.find_first_of("{}%") != std::string_view::npos;
}

// "scheme://authority" of a serialised URL with a host: everything before the path.
std::string_view scheme_and_authority(std::string_view href) {
  const std::size_t start = href.find("://");
  if (start == std::string_view::npos) return href;
  return href.substr(0, href.find_first_of("/?#", start + 3));
}

// The template with every placeholder filled with nothing, in one pass per placeholder.
// When what is left can't form a placeholder, filling with values that can't either
// must leave none behind (the text around a placeholder may nest another one).
std::string without_placeholders(std::string text) {
  for (auto p : kPlaceholders) {
    for (std::size_t at = 0; (at = text.find(p, at)) != std::string::npos;)
      text.erase(at, p.size());
  }
  return text;
}

std::string_view next_line(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view endpoint_text = next_line(input);
  TemplateValues values;
  values.current_version = std::string(next_line(input));
  values.target = std::string(next_line(input));
  values.arch = std::string(next_line(input));
  values.bundle_type = std::string(next_line(input));

  const std::string encoded = encode_version(values.current_version);
  std::size_t escaped = 0;
  for (unsigned char c : values.current_version) escaped += c < 0x20 || c >= 0x7F || c == '+';
  FUZZ_CHECK(encoded.size() == values.current_version.size() + 2 * escaped, "one %XX per byte");
  for (unsigned char c : encoded) {
    FUZZ_CHECK(c >= 0x20 && c < 0x7F && c != '+', "no control, no +, nothing above 0x7E");
  }

  auto endpoint = parse_url(endpoint_text);
  const std::string href = endpoint ? endpoint->href : std::string(endpoint_text);
  const std::string filled = fill_url_template(href, values);
  if (!has_placeholder(href)) FUZZ_CHECK(filled == href, "nothing to fill, nothing changes");
  const bool plain_values =
      !could_form_placeholder(without_placeholders(href)) &&
      !could_form_placeholder(values.current_version) && !could_form_placeholder(values.target) &&
      !could_form_placeholder(values.arch) && !could_form_placeholder(values.bundle_type);
  if (plain_values) FUZZ_CHECK(!has_placeholder(filled), "every placeholder is filled");

  if (!endpoint) return 0;
  auto url = endpoint_url(*endpoint, values);
  if (!url) {
    FUZZ_CHECK(!url.error().empty(), "an error has a text");
    return 0;
  }
  FUZZ_CHECK(url->scheme == endpoint->scheme, "the scheme stays");
  // Only an endpoint with a host has one to keep. Without one ("x:/a://b" has the path
  // "/a://b"), the text after the scheme is the path, placeholders and all, and filling
  // "x:/{{target}}/y" with nothing writes "x://y": the template chose that, not a value.
  if (!endpoint->has_host) return 0;
  const std::string_view authority = scheme_and_authority(endpoint->href);
  if (!has_placeholder(authority) && !could_form_placeholder(authority)) {
    FUZZ_CHECK(scheme_and_authority(url->href) == authority, "the host stays");
    FUZZ_CHECK(url->host == endpoint->host && url->port == endpoint->port &&
                   url->username == endpoint->username && url->password == endpoint->password,
               "the authority stays");
  }
  return 0;
}
