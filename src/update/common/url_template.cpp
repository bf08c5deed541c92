/*
 * Fills an endpoint's placeholders by plain text replacement and parses the result as a URL. The
 * version is encoded once, before any replacement, while target, arch and bundle type go in
 * exactly as given.
 */
#include "update/common/url_template.hpp"

#include <array>
#include <utility>

namespace kinlume::update {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Resumes after the inserted text, so a value that contains its own placeholder can't loop for
    // ever.
    pos += to.size();
  }
}

}  // namespace

std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '+') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string fill_url_template(std::string_view href, const TemplateValues& values) {
  const std::string version = encode_version(values.current_version);
  // The pairs only view their text, so `version` and `values` must outlive this array.
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", values.target},
      {"%7B%7Barch%7D%7D", values.arch},
      {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
      {"{{current_version}}", version},
      {"{{target}}", values.target},
      {"{{arch}}", values.arch},
      {"{{bundle_type}}", values.bundle_type},
  }};
  std::string url(href);
  for (const auto& [from, to] : replacements) replace_all(url, from, to);
  return url;
}

Result<Url> endpoint_url(const Url& endpoint, const TemplateValues& values) {
  return parse_url(fill_url_template(endpoint.href, values));
}

}  // namespace kinlume::update
