#include "update/common/base64.hpp"

#include <sodium.h>

#include <cstdio>
#include <string>

namespace kinlume::update {
namespace {

bool in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

unsigned sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// The offending byte as printable text: error texts travel to the page as JSON,
// so a raw byte from the input must never end up in them.
std::string describe(unsigned char c) {
  char buffer[16];
  if (c >= 0x21 && c <= 0x7e) {
    std::snprintf(buffer, sizeof buffer, "'%c'", c);
  } else {
    std::snprintf(buffer, sizeof buffer, "0x%02X", c);
  }
  return buffer;
}

std::string at(std::size_t offset) { return " at offset " + std::to_string(offset); }

// Finds why a text is not canonical base64, or returns an empty text when it is.
std::string find_fault(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t padding_from = n;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      if (padding_from == n) padding_from = i;
      continue;
    }
    if (!in_alphabet(c)) return "Invalid base64 symbol " + describe(c) + at(i);
    if (padding_from != n) return "Invalid base64 padding" + at(padding_from);
  }
  if (n % 4 != 0) return "Invalid base64 length " + std::to_string(n);
  const std::size_t pad = n - padding_from;
  if (pad > 2) return "Invalid base64 padding" + at(padding_from);
  if (pad > 0) {
    // The last symbol before the padding must not carry bits beyond the data.
    const std::size_t last = padding_from - 1;
    const unsigned spare_mask = pad == 2 ? 0x0f : 0x03;
    if ((sextet(static_cast<unsigned char>(text[last])) & spare_mask) != 0) {
      return "Invalid base64 last symbol " + describe(static_cast<unsigned char>(text[last])) +
             at(last);
    }
  }
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (auto fault = find_fault(text); !fault.empty()) return fail(std::move(fault));
  // libsodium takes no null buffers, and an empty text's buffers may be null.
  if (text.empty()) return std::vector<std::uint8_t>{};
  if (sodium_init() < 0) return fail("the cryptography library could not be initialised");
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("Invalid base64 input");
  }
  out.resize(length);
  return out;
}

}  // namespace kinlume::update
