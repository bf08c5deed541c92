#pragma once
// Splits an installer's parameter text into arguments the way a Windows program's C
// runtime does, so that a launcher taking an argument list starts the installer with
// exactly what Windows would have handed it.
#include <string>
#include <string_view>
#include <vector>

namespace kinlume::update {

std::vector<std::string> split_windows_command_line(std::string_view parameters);

}  // namespace kinlume::update
