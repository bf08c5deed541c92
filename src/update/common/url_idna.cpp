#include "update/common/url_idna.hpp"

#include <idn2.h>

#include <vector>

#include "update/common/ascii.hpp"
#include "update/common/idna_bidi.hpp"
#include "update/common/punycode.hpp"
#include "update/common/utf8.hpp"

// The mapping and the validity of code points come from libidn2, one label at a time. It
// is the same library, from the same Debian source, on Linux and in the Windows build, so a
// host reads alike on both; Windows' own IdnToAscii follows IDNA 2003 (as Wine's does), its
// icu.dll is missing from Wine and from older Windows 10 releases, and ICU built into the
// program would bring tens of megabytes of data for this one job.
//
// libidn2 adds rules of its own that a URL host does not have; each is worked around
// without tables of our own:
// - hyphens at the start, the end or in the third and fourth place are refused: the label
//   goes in with "_" for "-" (both neutral in the bidirectional rules, neither ever part
//   of a composition) and the hyphens are put back in its result;
// - labels longer than DNS allows are refused: a long label goes in in pieces cut before
//   each ASCII character (normalisation never joins across such a cut), and the Punycode
//   of the whole label is written here;
// - IDNA2008 refuses symbols that UTS #46 keeps ("♥"): a label refused as disallowed is
//   tried again with transitional processing, which skips those checks and maps nothing
//   else differently once the label holds none of the four deviation characters;
// - its A-label round trip refuses ASCII punctuation that UTS #46 keeps ("a=ü"): it is
//   switched off, and A-labels are decoded and checked here;
// - its bidirectional check looks at each label alone: the rule is checked over the
//   whole name here (idna_bidi.hpp).

namespace kinlume::update {

namespace {

constexpr std::string_view kAcePrefix = "xn--";

bool is_ascii(std::u32string_view text) {
  for (char32_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool has_deviation(std::u32string_view label) {
  for (char32_t c : label) {
    if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D) return true;
  }
  return false;
}

bool starts_with_ace(std::string_view label) {
  return label.size() >= kAcePrefix.size() && lower(std::string(label.substr(0, 4))) == kAcePrefix;
}

// Punycode-decodes each "xn--" label of libidn2's answer, so that the mapped code points
// can be joined and encoded again here.
std::optional<std::u32string> unicode_of(std::string_view ascii) {
  std::u32string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = ascii.find('.', start);
    const std::string_view label = ascii.substr(start, dot - start);
    if (starts_with_ace(label)) {
      auto decoded = punycode_decode(label.substr(kAcePrefix.size()));
      if (!decoded) return std::nullopt;
      out += *decoded;
    } else {
      for (char c : label) out.push_back(static_cast<unsigned char>(c));
    }
    if (dot == std::string_view::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  return out;
}

// libidn2's lookup of `text`: the mapped code points, or libidn2's error code.
struct Lookup {
  int code = IDN2_OK;
  std::u32string mapped;
};

Lookup lookup(std::u32string_view text, int flags) {
  // libidn2 reads C strings: a NUL would end the name early. No host may hold one anyway.
  if (text.find(U'\0') != std::u32string_view::npos) return {IDN2_DISALLOWED, {}};
  // Its check that an A-label decodes back refuses ASCII punctuation that UTS #46 keeps
  // ("a=ü"); the Punycode is decoded and checked here instead.
  flags |= IDN2_NO_ALABEL_ROUNDTRIP;
  char* out = nullptr;
  const std::string input = utf8_encode(text);
  const int code = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                  reinterpret_cast<uint8_t**>(&out), flags);
  if (code != IDN2_OK) return {code, {}};
  auto mapped = unicode_of(out);
  idn2_free(out);
  if (!mapped) return {IDN2_PUNYCODE_BAD_INPUT, {}};
  return {IDN2_OK, std::move(*mapped)};
}

// The label mapped, in one piece or, when libidn2 finds it too long, in pieces.
Lookup map_label(std::u32string_view label, int flags) {
  Lookup whole = lookup(label, flags);
  if (whole.code != IDN2_TOO_BIG_LABEL && whole.code != IDN2_TOO_BIG_DOMAIN &&
      whole.code != IDN2_PUNYCODE_BIG_OUTPUT) {
    return whole;
  }
  Lookup joined;
  std::size_t start = 0;
  while (start < label.size()) {
    std::size_t end = start + 1;
    while (end < label.size() && label[end] >= 0x80) ++end;
    const std::u32string_view piece = label.substr(start, end - start);
    if (is_ascii(piece)) {
      for (char32_t c : piece) joined.mapped.push_back(static_cast<char32_t>(lower(static_cast<char>(c))));
    } else {
      Lookup part = lookup(piece, flags);
      if (part.code != IDN2_OK) return part;
      joined.mapped += part.mapped;
    }
    start = end;
  }
  return joined;
}

// One label (no dot in it) mapped and checked, with the hyphens stood in for.
std::optional<std::u32string> process_label(std::u32string label) {
  const bool stand_in = label.find(U'_') == std::u32string::npos;
  if (stand_in) {
    for (char32_t& c : label) {
      if (c == U'-') c = U'_';
    }
  }
  Lookup result = map_label(label, IDN2_NONTRANSITIONAL);
  if (result.code == IDN2_DISALLOWED && !has_deviation(label)) {
    result = map_label(label, IDN2_TRANSITIONAL);
  }
  if (result.code != IDN2_OK) return std::nullopt;
  if (stand_in) {
    for (char32_t& c : result.mapped) {
      if (c == U'_') c = U'-';
    }
  }
  return std::move(result.mapped);
}

std::optional<std::string> ascii_of(std::u32string_view mapped) {
  if (is_ascii(mapped)) return utf8_encode(mapped);
  auto encoded = punycode_encode(mapped);
  if (!encoded) return std::nullopt;
  return std::string(kAcePrefix) + *encoded;
}

// The four dots UTS #46 maps to "." separate labels before anything else is done.
bool is_label_separator(char32_t c) {
  return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const std::u32string text = utf8_decode(domain);
  // An ASCII name is only lower-cased, "xn--" labels included (as the browsers' data has
  // it): libidn2 is not asked.
  if (is_ascii(text)) return lower(std::string(domain));

  // Each label mapped to its Unicode form (an A-label to the U-label it stands for).
  std::vector<std::u32string> labels;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < text.size() && !is_label_separator(text[end])) ++end;
    const std::u32string_view label(text.data() + start, end - start);
    std::u32string mapped;
    if (is_ascii(label)) {
      for (char32_t c : label) mapped.push_back(static_cast<char32_t>(lower(static_cast<char>(c))));
    } else {
      auto processed = process_label(std::u32string(label));
      if (!processed) return std::nullopt;
      mapped = std::move(*processed);
    }
    // A code point may map to text with a dot in it: each part is a label of its own.
    std::size_t part = 0;
    while (true) {
      const std::size_t dot = mapped.find(U'.', part);
      std::u32string item = mapped.substr(part, dot - part);
      if (item.size() >= kAcePrefix.size() && item.compare(0, 4, U"xn--") == 0) {
        // An A-label must be Punycode of a label that maps to itself.
        if (!is_ascii(item)) return std::nullopt;
        auto decoded = punycode_decode(utf8_encode(item.substr(kAcePrefix.size())));
        if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
        auto checked = process_label(*decoded);
        if (!checked || *checked != *decoded) return std::nullopt;
        item = std::move(*decoded);
      }
      labels.push_back(std::move(item));
      if (dot == std::u32string::npos) break;
      part = dot + 1;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  if (!bidi_rule_holds(labels)) return std::nullopt;

  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    auto ascii = ascii_of(labels[i]);
    if (!ascii) return std::nullopt;
    out += *ascii;
  }
  return out;
}

}  // namespace kinlume::update
