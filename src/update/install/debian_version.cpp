/*
 * Checks whether a package's version field stands for an offered semantic version. The field loses
 * a zero epoch and the revision after its last dash, the offered version gets its pre-release
 * tilde, and the two are then compared in alternating runs of non-digits and digits.
 */
#include "update/install/debian_version.hpp"

#include <string>

namespace kinlume::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The weight of one non-digit character; the end of the text weighs 0.
int weight(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const char c = text[at];
  if (is_digit(c)) return 0;
  if (is_letter(c)) return static_cast<unsigned char>(c);
  if (c == '~') return -1;
  return static_cast<unsigned char>(c) + 256;
}

bool digit_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_digit(text[at]);
}

}  // namespace

int compare_debian_part(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    // Equal weights here mean two non-digits, since only a digit or the end weighs 0, so neither
    // index steps past a number or its text's end.
    while ((i < a.size() && !is_digit(a[i])) || (j < b.size() && !is_digit(b[j]))) {
      const int wa = weight(a, i);
      const int wb = weight(b, j);
      if (wa != wb) return wa - wb;
      ++i;
      ++j;
    }
    while (i < a.size() && a[i] == '0') ++i;
    while (j < b.size() && b[j] == '0') ++j;
    // With leading zeros skipped, the longer run is the larger number, so this decides only
    // between equal lengths: 10 against 9 notes 1 - 9 = -8, yet returns 1 for the digit left over.
    int first_difference = 0;
    while (digit_at(a, i) && digit_at(b, j)) {
      if (first_difference == 0) first_difference = a[i] - b[j];
      ++i;
      ++j;
    }
    if (digit_at(a, i)) return 1;
    if (digit_at(b, j)) return -1;
    if (first_difference != 0) return first_difference;
  }
  return 0;
}

bool package_carries_version(std::string_view field, std::string_view version) {
  if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
    const std::string_view epoch = field.substr(0, colon);
    if (epoch.empty() || epoch.find_first_not_of('0') != std::string_view::npos) return false;
    field.remove_prefix(colon + 1);
  }
  if (const std::size_t dash = field.rfind('-'); dash != std::string_view::npos) {
    if (dash + 1 == field.size()) return false;  // a revision can't be empty
    field = field.substr(0, dash);
  }
  if (field.empty() || !is_digit(field.front())) return false;

  std::string wanted(version);
  // Semantic versioning puts the pre-release after the first "-" (before any "+").
  const std::size_t plus = wanted.find('+');
  const std::size_t dash = wanted.find('-');
  // Without a plus, npos lets any dash count; in 0.2.0+b-1 the dash at 7 follows the plus at 5 and
  // stays.
  if (dash != std::string::npos && dash < plus) wanted[dash] = '~';
  return compare_debian_part(field, wanted) == 0;
}

}  // namespace kinlume::update
