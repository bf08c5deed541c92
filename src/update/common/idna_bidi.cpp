/*
 * Scans the labels once for a character of class R, AL or AN and accepts the name at once if there
 * is none. Otherwise label_holds judges the labels in order, and the first failure rejects the
 * whole name.
 */
#include "update/common/idna_bidi.hpp"

// The bidirectional classes come from libunistring, the Unicode library under libidn2
// (libidn2 checks only the labels that hold right-to-left characters themselves).
#include <unictype.h>

namespace kinlume::update {

namespace {

int bidi_class(char32_t c) { return uc_bidi_category(static_cast<ucs4_t>(c)); }

bool is_rtl(int k) { return k == UC_BIDI_R || k == UC_BIDI_AL || k == UC_BIDI_AN; }

bool label_holds(const std::u32string& label) {
  // An empty label has no first character to classify, so it passes before front() is called.
  if (label.empty()) return true;
  const int first = bidi_class(label.front());
  // The class that decides the ending: the last one that is not a non-spacing mark.
  std::size_t end = label.size();
  while (end > 0 && bidi_class(label[end - 1]) == UC_BIDI_NSM) --end;
  // In a label of marks alone `end` reaches 0; its first class is NSM too, so it falls through to
  // the final false.
  const int last = end == 0 ? UC_BIDI_NSM : bidi_class(label[end - 1]);
  if (first == UC_BIDI_R || first == UC_BIDI_AL) {
    bool en = false;
    bool an = false;
    for (char32_t c : label) {
      const int k = bidi_class(c);
      switch (k) {
        case UC_BIDI_EN: en = true; break;
        case UC_BIDI_AN: an = true; break;
        case UC_BIDI_R: case UC_BIDI_AL: case UC_BIDI_ES: case UC_BIDI_CS: case UC_BIDI_ET:
        case UC_BIDI_ON: case UC_BIDI_BN: case UC_BIDI_NSM:
          break;
        default:
          return false;
      }
    }
    // European and Arabic digits may each end a right-to-left label, but not appear together in
    // one.
    if (en && an) return false;
    return last == UC_BIDI_R || last == UC_BIDI_AL || last == UC_BIDI_EN || last == UC_BIDI_AN;
  }
  if (first == UC_BIDI_L) {
    for (char32_t c : label) {
      switch (bidi_class(c)) {
        case UC_BIDI_L: case UC_BIDI_EN: case UC_BIDI_ES: case UC_BIDI_CS: case UC_BIDI_ET:
        case UC_BIDI_ON: case UC_BIDI_BN: case UC_BIDI_NSM:
          break;
        default:
          return false;
      }
    }
    return last == UC_BIDI_L || last == UC_BIDI_EN;
  }
  // A first character outside R, AL and L fails, so "1a" is refused once another label is
  // right-to-left.
  return false;
}

}  // namespace

bool bidi_rule_holds(const std::vector<std::u32string>& labels) {
  bool bidi_name = false;
  for (const auto& label : labels) {
    for (char32_t c : label) bidi_name = bidi_name || is_rtl(bidi_class(c));
  }
  if (!bidi_name) return true;
  for (const auto& label : labels) {
    if (!label_holds(label)) return false;
  }
  return true;
}

}  // namespace kinlume::update
