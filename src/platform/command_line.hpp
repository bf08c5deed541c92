#pragma once
// The one rule by which a Windows command line carries a list of arguments: the C
// runtime's (and CommandLineToArgvW's) splitting, and the quoting that survives it. The
// Windows launcher joins with it; a launcher that takes an argument list splits an
// installer's parameter text with it, so the installer gets exactly what Windows would
// have handed it. Pure functions, tested on every system.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinlume::platform {

std::vector<std::string> split_windows_command_line(std::string_view parameters);

// One argument written so that the splitting above gives it back unchanged.
std::string quote_windows_argument(std::string_view arg, std::string_view enclose_on = " \t\n\v");
// The arguments, each quoted, separated by one space.
std::string join_windows_command_line(std::span<const std::string> args);

}  // namespace kinlume::platform
