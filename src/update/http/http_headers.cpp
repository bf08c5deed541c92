/*
 * Checks header names and values and keeps them in a HeaderList, a plain vector of pairs, so a
 * lookup walks the list from the front. Both ways of adding a pair run validate_header first and
 * leave the list as it was when that fails; they differ only in what becomes of earlier pairs with
 * the same name. Adding, searching and reading all compare names through header_name_equals, so
 * they agree on which names are the same.
 */
#include <algorithm>

#include "update/common/ascii.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {

namespace {

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Takes an unsigned char because bytes from 0x80 up would be negative in a signed char and fail
// the 0x20 test.
bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

}  // namespace

Result<void> validate_header(std::string_view name, std::string_view value) {
  // all_of holds for an empty range, so an empty name needs its own test; an empty value passes
  // the check below.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return is_tchar(static_cast<unsigned char>(c));
      })) {
    return fail(std::string(kInvalidHeaderName));
  }
  if (!std::all_of(value.begin(), value.end(),
                   [](char c) { return is_value_byte(static_cast<unsigned char>(c)); })) {
    return fail(std::string(kInvalidHeaderValue));
  }
  return {};
}

bool header_name_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return header_name_equals(h.first, name); });
}

Result<void> insert_header(HeaderList& headers, std::string name, std::string value) {
  if (auto valid = validate_header(name, value); !valid) return valid;
  auto first = std::find_if(headers.begin(), headers.end(),
                            [&](const auto& h) { return header_name_equals(h.first, name); });
  if (first == headers.end()) {
    headers.emplace_back(std::move(name), std::move(value));
    return {};
  }
  // The new pair takes the place of the first one of that name; any others go.
  *first = {std::move(name), std::move(value)};
  // The scan starts one past the replaced pair, so that pair stays put while its name is compared
  // with the rest. With A, B, a in the list and a new "a", index 0 is replaced and index 2 erased,
  // which leaves a, B.
  auto pos = first - headers.begin();
  headers.erase(
      std::remove_if(headers.begin() + pos + 1, headers.end(),
                     [&](const auto& h) { return header_name_equals(h.first, first->first); }),
      headers.end());
  return {};
}

Result<void> append_header(HeaderList& headers, std::string name, std::string value) {
  if (auto valid = validate_header(name, value); !valid) return valid;
  headers.emplace_back(std::move(name), std::move(value));
  return {};
}

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (header_name_equals(n, name)) return v;
  }
  return std::nullopt;
}

}  // namespace kinlume::update
