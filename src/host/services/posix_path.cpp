// The path rules of Linux and the other POSIX systems: "/" alone separates.
#include <string>
#include <string_view>
#include <vector>

#include "host/services/path_rules.hpp"

namespace kinlume::services {

// "a.tar.gz" gives ".gz" and "name." gives ".", while ".profile" gives nothing.
std::string extension_of(std::string_view base) {
  const std::size_t dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(base.substr(dot));
}

std::string without_extension(std::string_view base, std::string_view ext) {
  // The size test is strict so that a name is never emptied: ".txt" with `ext` ".txt" stays
  // ".txt".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

// The rules themselves: reached only through the table.
namespace {

// Stops at one character, so "/" and "//" both come out as "/" and the root is not lost.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // `<=` lets the last segment through even when it is empty, as after a final slash; `start` then
  // passes the size and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // A kept ".." must not be cancelled by the next one: "a/../../b" drops "a", keeps the second
      // ".." and gives "../b", while "/../b" gives "/b".
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(segment);  // above the start of a relative path: kept
      }                               // above the root: the root
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  // Reached only by relative paths whose segments cancelled out: "a/.." gives "." and "a/../"
  // gives "./".
  if (out.empty()) return trailing ? "./" : ".";
  // The check on the last character keeps the root from becoming "//".
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // A later part that begins with "/" does not start afresh, unlike in resolve: "a" and "/b"
    // make "a//b", which normalizes to "a/b". With no non-empty part the result is ".".
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  // Works from the last part back and stops once the result is absolute: "/a", "/b", "c" gives
  // "c", then "/b/c", and "/a" is never looked at.
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(resolved); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
  }
  // The working folder is needed only when no part was absolute; with no parts at all it is the
  // whole result.
  if (!is_absolute(resolved)) {
    resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
  }
  // normalize keeps a trailing slash, so it is taken off afterwards, except for the root.
  return std::string(strip_trailing_slashes(normalize(resolved)));
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Strips again because a run of slashes may precede the name: "a//b" is cut to "a/" and then to
  // "a".
  return std::string(strip_trailing_slashes(path.substr(0, slash)));
}

std::string basename(std::string_view path, std::string_view ext = {}) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return without_extension(base, ext);
}

// Goes through basename so that a dot in a folder name does not count: "/a.d/b" has no extension.
std::string extname(std::string_view path) { return extension_of(basename(path)); }

}  // namespace

// In the order of PathRules: separator, delimiter, then the operations.
const PathRules kPosixPathRules{"/", ":", normalize, join, resolve,
                                dirname, basename, extname, is_absolute};

}  // namespace kinlume::services
