#pragma once
// UTF-8 to code points and back. Bytes that are no UTF-8 read as U+FFFD each maximal bad
// sequence, as a browser decodes them, so that text from the network always has a reading.
#include <string>
#include <string_view>

namespace kinlume::update {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

std::u32string utf8_decode(std::string_view text);

void utf8_append(std::string& out, char32_t code_point);

std::string utf8_encode(std::u32string_view text);

}  // namespace kinlume::update
