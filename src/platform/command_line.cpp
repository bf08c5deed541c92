#include "platform/command_line.hpp"

namespace kinlume::platform {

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

// Enclosed when empty or holding one of `enclose_on`; backslashes double only where a quote
// follows them (an escaped quote or the closing one), and quotes are escaped.
std::string quote_windows_argument(std::string_view arg, std::string_view enclose_on) {
  const bool enclose = arg.empty() || arg.find_first_of(enclose_on) != std::string_view::npos;
  std::string out;
  if (enclose) out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(enclose ? 2 * backslashes : backslashes, '\\');
  if (enclose) out.push_back('"');
  return out;
}

std::string join_windows_command_line(std::span<const std::string> args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out.push_back(' ');
    out.append(quote_windows_argument(arg));
  }
  return out;
}

}  // namespace kinlume::platform
