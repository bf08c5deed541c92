#pragma once
// The launch tests' view of tests/windows/argv_child: where the child program is, and
// what arguments a started copy of it received (read from the file it writes).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "platform/process.hpp"

namespace kinlume::test_support {

// Built beside the test programs.
inline std::filesystem::path argv_child_program() {
  auto self = platform::executable_path();
  if (!self) return {};
  return path_from_utf8(*self).parent_path() / "kinlume_argv_child.exe";
}

// The arguments the child wrote to `out` (its program path first), once it has: a started
// child runs on its own, so its file appears some time after the start returned. The file
// is renamed into place whole, but the rename holds it open a moment longer, and an open
// in that moment is refused (a sharing violation): such a file counts as not there yet.
// The bound only keeps a child that never runs from hanging the test.
inline std::optional<std::vector<std::string>> child_arguments(const std::filesystem::path& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() <= deadline) {
    std::ifstream in(out, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      return nlohmann::json::parse(text.str()).get<std::vector<std::string>>();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace kinlume::test_support
