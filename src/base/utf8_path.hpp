#pragma once
// The host's text is UTF-8 everywhere; std::filesystem::path takes a narrow string in the
// system's code page on Windows (not UTF-8), so paths cross over through char8_t.
#include <filesystem>
#include <string>
#include <string_view>

namespace kinlume {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kinlume
