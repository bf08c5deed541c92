#pragma once
// Percent-encoding: a byte to escape is written "%XX" in upper-case hex, as browsers
// and URL parsers write it. Which bytes to escape is the caller's rule.
#include <string>
#include <string_view>

namespace kinlume::update {

// `text` with every byte for which `escape(byte)` holds written as "%XX".
template <typename Escape>
std::string percent_encode(std::string_view text, Escape escape) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (escape(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace kinlume::update
