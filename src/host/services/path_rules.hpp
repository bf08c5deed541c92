#pragma once
// Lexical path operations by the rules of each system, as portable functions, so that
// both sets are built and tested everywhere (nothing here touches the file system; `resolve`
// is handed the working folder). The path service answers with the set of the build's
// system (platform::path_style).
#include <string>
#include <string_view>
#include <vector>

namespace kinlume::services {

// One system's lexical path rules: each system's set is one table of this type, and the
// path service answers with the table of the build's system.
struct PathRules {
  std::string_view separator;  // written between the parts of a path
  std::string_view delimiter;  // between the paths of a list
  std::string (*normalize)(std::string_view path);
  std::string (*join)(const std::vector<std::string>& parts);
  // `cwd` is the working folder.
  std::string (*resolve)(const std::vector<std::string>& parts, std::string_view cwd);
  std::string (*dirname)(std::string_view path);
  // `ext` (empty for none) by without_extension's rule.
  std::string (*basename)(std::string_view path, std::string_view ext);
  std::string (*extname)(std::string_view path);
  bool (*is_absolute)(std::string_view path);
};

// POSIX: "/" alone separates; "\" is part of a name.
extern const PathRules kPosixPathRules;

// Windows: "\" and "/" both separate and "\" is written; a path may begin with a drive
// ("C:", relative to that drive's current folder, or "C:\", absolute) or a UNC share
// ("\\server\share\"); a path beginning with one separator is absolute on the current
// drive. Drive letters compare without regard to case. `resolve`'s working folder is a full
// path with its drive; a drive-relative part ("D:x") on another drive than that starts from
// that drive's root.
extern const PathRules kWindowsPathRules;

// The extension of a final path component: from its last ".", unless that dot begins it
// (a hidden file's name, not an extension). The same on both systems.
std::string extension_of(std::string_view base);
// basename's rule for `ext`: removed when the name ends with it and is longer than it.
std::string without_extension(std::string_view base, std::string_view ext);

}  // namespace kinlume::services
