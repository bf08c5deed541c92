// The quoting of the Windows launcher: exact forms for the cases that need care, and every
// list read back unchanged by the splitting rule (which the Windows tests check against
// the system's own parsing in a started child).
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinlume::platform {
namespace {

TEST(WindowsQuoting, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"a\"b", "a\\\"b"},
      {"C:\\dir\\", "C:\\dir\\"},                // no quote follows: backslashes stay
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},    // the closing quote follows: doubled
      {"x\\\"y", "x\\\\\\\"y"},                  // n backslashes before a quote: 2n + 1
      {"/x", "/x"},
      {"Привет мир", "\"Привет мир\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsQuoting, EveryListIsReadBackUnchanged) {
  const std::vector<std::vector<std::string>> lists = {
      {"a"},
      {"", ""},
      {"\"", "\"\"", "\\\"", "\\\\\"", "\" \""},
      {"C:\\my dir\\", "\\", "\\\\", "\\\\server\\share\\\"q\"", "end\\\\"},
      {"  leading", "trailing  ", "\tboth\t", "in\nline", "v\vtab"},
      {"--x=\"a b\"", "/i", "\"C:\\x y\\s.msi\"", "Zoë", "日本語 テキスト"},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(split_windows_command_line(join_windows_command_line(list)), list)
        << join_windows_command_line(list);
  }
}

}  // namespace
}  // namespace kinlume::platform
