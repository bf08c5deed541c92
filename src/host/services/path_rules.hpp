#pragma once
// Lexical path operations by the rules of each system, as portable functions, so that
// both sets are built and tested everywhere (nothing here touches the file system; `resolve`
// is handed the working folder). The path service answers with the set of the build's
// system (platform::path_style).
#include <string>
#include <string_view>
#include <vector>

namespace kinlume::services {

namespace posix_path {
inline constexpr std::string_view kSeparator = "/";
inline constexpr std::string_view kDelimiter = ":";
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
}  // namespace posix_path

// Windows: "\" and "/" both separate and "\" is written; a path may begin with a drive
// ("C:", relative to that drive's current folder, or "C:\", absolute) or a UNC share
// ("\\server\share\"); a path beginning with one separator is absolute on the current
// drive. Drive letters compare without regard to case.
namespace windows_path {
inline constexpr std::string_view kSeparator = "\\";
inline constexpr std::string_view kDelimiter = ";";
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// `cwd` is the working folder, a full path with its drive. A drive-relative part ("D:x")
// on another drive than `cwd` starts from that drive's root.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
}  // namespace windows_path

// The extension of a final path component: from its last ".", unless that dot begins it
// (a hidden file's name, not an extension). The same on both systems.
std::string extension_of(std::string_view base);
// basename's rule for `ext`: removed when the name ends with it and is longer than it.
std::string without_extension(std::string_view base, std::string_view ext);

}  // namespace kinlume::services
