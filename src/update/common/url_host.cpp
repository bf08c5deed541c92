#include "update/common/url_host.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "update/common/ascii.hpp"
#include "host/hex_digit.hpp"

namespace kinlume::update {

namespace {

// One dotted part of an IPv4 address: decimal, octal after a leading 0, hex after 0x.
std::optional<std::uint64_t> ipv4_part(std::string_view part) {
  if (part.empty() || part.front() < '0' || part.front() > '9') return std::nullopt;
  unsigned base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) return std::nullopt;
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return value;
}

// Parses the eight 16-bit groups of an IPv6 address (without brackets or zone id).
std::optional<std::array<std::uint16_t, 8>> ipv6_groups(std::string_view text) {
  std::array<std::uint16_t, 8> groups{};
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  bool compressed = false;
  if (text.starts_with("::")) {
    compressed = true;
    text.remove_prefix(2);
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  while (!text.empty()) {
    auto& out = compressed ? tail : head;
    const std::size_t end = text.find(':');
    const std::string_view piece = text.substr(0, end);
    if (piece.find('.') != std::string_view::npos) {
      // The last 32 bits may be written as an IPv4 address, in four decimal parts.
      if (end != std::string_view::npos) return std::nullopt;
      std::array<unsigned, 4> bytes{};
      std::size_t start = 0;
      for (int i = 0; i < 4; ++i) {
        const std::size_t dot = piece.find('.', start);
        if ((i < 3) == (dot == std::string_view::npos)) return std::nullopt;
        const std::string_view digits = piece.substr(start, dot - start);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
          return std::nullopt;
        }
        unsigned value = 0;
        for (char c : digits) {
          if (c < '0' || c > '9') return std::nullopt;
          value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        bytes[i] = value;
        start = dot + 1;
      }
      out.push_back(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
      out.push_back(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
      text = {};
      break;
    }
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      const int digit = hex_value(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    out.push_back(static_cast<std::uint16_t>(value));
    if (end == std::string_view::npos) {
      text = {};
    } else if (text.substr(end).starts_with("::")) {
      if (compressed) return std::nullopt;
      compressed = true;
      text.remove_prefix(end + 2);
    } else {
      text.remove_prefix(end + 1);
      if (text.empty()) return std::nullopt;  // a trailing single ":"
    }
  }
  const std::size_t count = head.size() + tail.size();
  if (compressed ? count > 7 : count != 8) return std::nullopt;
  for (std::size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
  for (std::size_t i = 0; i < tail.size(); ++i) groups[8 - tail.size() + i] = tail[i];
  return groups;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& g) {
  // The longest run of two or more zero groups (the first of equal ones) becomes "::".
  int best = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  if (best < 0) best_length = 0;
  static constexpr char kHex[] = "0123456789abcdef";
  auto group = [](std::uint16_t v) {
    std::string s;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      if (digit || started || shift == 0) {
        s.push_back(kHex[digit]);
        started = true;
      }
    }
    return s;
  };
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    // An IPv4-mapped or IPv4-compatible address keeps its last 32 bits dotted.
    if (i == 6 && best == 0 && (best_length == 6 || (best_length == 5 && g[5] == 0xFFFF))) {
      if (out.back() != ':') out.push_back(':');
      out += std::to_string(g[6] >> 8) + "." + std::to_string(g[6] & 0xFF) + "." +
             std::to_string(g[7] >> 8) + "." + std::to_string(g[7] & 0xFF);
      break;
    }
    if (!out.empty() && out.back() != ':') out.push_back(':');
    out += group(g[i]);
  }
  return out;
}

bool bad_host_byte(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case ' ': case '/': case ':': case '#': case '?': case '!': case '@': case '{':
    case '}': case '[': case ']': case '\\': case '$': case '\'': case '"': case '^':
    case '`': case '*': case '<': case '>': case '=': case ';': case ',': case '+':
    case '&': case '(': case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::string> normalise_ipv6(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return fail(std::string(kBadIpv6));
  }
  std::string_view inside = text.substr(1, text.size() - 2);
  if (const std::size_t zone = inside.find('%'); zone != std::string_view::npos) {
    std::string_view id = inside.substr(zone + 1);
    if (id.starts_with("25")) id.remove_prefix(2);
    if (id.empty()) return fail(std::string(kBadIpv6));
    for (char c : id) {
      if (!(is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) {
        return fail(std::string(kBadIpv6));
      }
    }
    inside = inside.substr(0, zone);
  }
  auto groups = ipv6_groups(inside);
  if (!groups) return fail(std::string(kBadIpv6));
  // A spelling no longer than the short form is kept as written.
  const std::string shortened = ipv6_text(*groups);
  return "[" + (shortened.size() < inside.size() ? shortened : std::string(inside)) + "]";
}

std::optional<std::string> normalise_ipv4(std::string_view text) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    if (parts.size() == 4) return std::nullopt;
    const std::size_t dot = text.find('.', start);
    auto value = ipv4_part(text.substr(start, dot - start));
    if (!value) return std::nullopt;
    parts.push_back(*value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part but the last is one byte; the last fills the bytes left.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
  }
  const unsigned left = static_cast<unsigned>(5 - parts.size());
  if (parts.back() >> (8 * left) != 0) return std::nullopt;
  std::uint32_t address = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    address |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  }
  address |= static_cast<std::uint32_t>(parts.back());
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

Result<std::string> normalise_host(std::string_view text, bool lower_case) {
  std::string host;
  host.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      host.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      host.push_back(text[i]);
    }
  }
  for (char c : host) {
    if (bad_host_byte(static_cast<unsigned char>(c))) return fail(std::string(kBadHostname));
  }
  // Decoded first, so that the written host reads again as itself.
  if (auto ipv4 = normalise_ipv4(host)) return *ipv4;
  // A "%" that now stands before two hex digits (it was written "%25") is escaped again,
  // so that reading the written URL gives this host and not one decoded twice.
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    out.push_back(lower_case ? lower(host[i]) : host[i]);
    if (host[i] == '%' && i + 2 < host.size() && hex_value(host[i + 1]) >= 0 &&
        hex_value(host[i + 2]) >= 0) {
      out += "25";
    }
  }
  return out;
}

}  // namespace kinlume::update
