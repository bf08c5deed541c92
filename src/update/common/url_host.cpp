#include "update/common/url_host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/hex_digit.hpp"
#include "update/common/ascii.hpp"
#include "update/common/percent_encoding.hpp"
#include "update/common/url_idna.hpp"

namespace kinlume::update {

namespace {

Error error(std::string_view text) { return fail(std::string(text)); }

bool forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Stricter than the opaque check: "%" is refused because decoding has already run once, so "%2541"
// leaves "%41" and fails.
bool forbidden_domain_byte(unsigned char c) {
  return forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Above any value an IPv4 part may have, so that a longer number needs no wider type.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 33;

// One dotted part: decimal, octal after a leading 0, hex after 0x; "0x" alone is 0.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, which makes "1..2" fail in parse_ipv4.
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    // "010" is 8, while "0" alone stays decimal and "09" has no value.
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // Clamping at each digit keeps the next multiplication far inside 64 bits, and the clamped
    // value still exceeds the largest limit parse_ipv4 tests, 2^32.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // For the last part `dot` is npos and the count is huge; substr cuts it to what is left. Empty
    // text gives one empty part, so callers may use back().
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A name whose last label is a number is an IPv4 address (or no valid host at all).
bool ends_in_number(std::string_view name) {
  auto parts = split_dots(name);
  // One trailing dot is ignored, here and in parse_ipv4, so "1.2.3.4." is still an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit labels count even when they are no valid octal: "a.09" must fail as an IPv4 address
  // rather than pass as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view name) {
  auto parts = split_dots(name);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return error(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return error(kBadIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return error(kBadIpv4);
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return error(kBadIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Takes the text between the brackets and returns nothing on any syntax error. `piece` is the next
// slot to fill; `compress` is the slot just after the "::".
std::optional<std::array<std::uint16_t, 8>> ipv6_pieces(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // End of input reads as -1, which no byte can equal because bytes are widened as unsigned.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" uses up one slot, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // The last 32 bits written as an IPv4 address, in four decimal parts.
      if (length == 0) return std::nullopt;
      // The digits were just read as hex; step back to read them again as decimal. Two free pieces
      // are needed, hence the limit of 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> part;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const unsigned digit = static_cast<unsigned>(at(p) - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            // A digit after a leading zero is refused, so "01" is an error here, unlike in
            // parse_ipv4.
            return std::nullopt;
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return std::nullopt;
          ++p;
        }
        // Two parts share a piece: 192 then 168 gives 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is an error; in "1::" the second colon is left for
      // the next round.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2", `compress` is 2 and `piece` 3, so one swap takes the 2 from slot 2 to slot 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hex, the first longest run of two or more zero pieces as "::".
std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
  std::optional<int> compress;
  // Starting at 1 leaves a lone zero piece written as "0", and the strict comparison below keeps
  // the earlier of two equal runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      compress = i;
      best = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && a[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // Past the first piece, the piece before has already written one colon.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (a[i] >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written, so a zero piece reads
      // "0".
      if (digit || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out + "]";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands; parse_host then refuses it.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view text, bool opaque) {
  if (text.starts_with("[")) {
    if (!text.ends_with("]") || text.size() < 2) return error(kBadIpv6);
    auto pieces = ipv6_pieces(text.substr(1, text.size() - 2));
    if (!pieces) return error(kBadIpv6);
    return ipv6_text(*pieces);
  }
  if (opaque) {
    for (char c : text) {
      if (forbidden_host_byte(static_cast<unsigned char>(c))) return error(kBadHostname);
    }
    // "%" is neither refused nor escaped here, so escapes already in the text are not encoded
    // twice.
    return percent_encode(text, [](unsigned char c) { return c < 0x20 || c >= 0x7F; });
  }
  // Escapes are decoded before the name goes to ASCII ("%41" is "a"); bytes that are no
  // UTF-8 become U+FFFD, which no host may hold.
  auto ascii = domain_to_ascii(percent_decode(text));
  if (!ascii || ascii->empty()) return error(kBadHostname);
  for (char c : *ascii) {
    // Checked on the mapped name, so that an escaped delimiter is caught too: "a%2Fb" decodes to
    // "a/b" and fails.
    if (forbidden_domain_byte(static_cast<unsigned char>(c))) return error(kBadHostname);
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return std::move(*ascii);
}

}  // namespace kinlume::update
