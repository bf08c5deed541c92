#include "update/install/windows_command_line.hpp"

namespace kinlume::update {

// Rules: spaces and tabs separate arguments outside quotes; a quote toggles quoting;
// 2n backslashes before a quote give n backslashes and the quote toggles, 2n + 1 give
// n backslashes and a literal quote; other backslashes are literal; inside quotes a
// doubled quote is one literal quote and quoting goes on.
std::vector<std::string> split_windows_command_line(std::string_view parameters) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  std::size_t i = 0;
  const std::size_t n = parameters.size();
  while (i < n) {
    const char c = parameters[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) {
        args.push_back(std::move(current));
        current.clear();
        in_argument = false;
      }
      ++i;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      std::size_t run = 0;
      while (i < n && parameters[i] == '\\') {
        ++run;
        ++i;
      }
      if (i < n && parameters[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current.push_back('"');
          ++i;
        }
        // An even run leaves the quote to the next round, where it toggles quoting.
      } else {
        current.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < n && parameters[i + 1] == '"') {
        current.push_back('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (in_argument) args.push_back(std::move(current));
  return args;
}

}  // namespace kinlume::update
