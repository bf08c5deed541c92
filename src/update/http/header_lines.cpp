/*
 * Turns the text of an answer's head into name and value pairs. Both ways in, one line at a time
 * or a whole head, end in add_header_line, so lines must arrive in order for a folded one to join
 * the right value.
 */
#include "update/http/header_lines.hpp"

#include <string>

namespace kinlume::update {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void add_header_line(HeaderList& headers, std::string_view line) {
  if (line.empty()) return;
  if (is_space(line.front()) && !headers.empty()) {
    // After "X: a", the line "  b" makes the value "a b".
    headers.back().second.append(" ").append(trim(line));
    return;
  }
  // Only the first colon splits, so "Host: a:80" keeps "a:80" whole.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers.emplace_back(std::string(line.substr(0, colon)),
                       std::string(trim(line.substr(colon + 1))));
}

HeaderList parse_header_lines(std::string_view head) {
  HeaderList headers;
  std::size_t at = head.find('\n');  // past the status line
  while (at != std::string_view::npos && at + 1 < head.size()) {
    const std::size_t start = at + 1;
    at = head.find('\n', start);
    // With no further line end, npos as the length takes the rest, so an unterminated last line
    // still counts.
    std::string_view line = head.substr(start, at == std::string_view::npos ? at : at - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    add_header_line(headers, line);
  }
  return headers;
}

}  // namespace kinlume::update
