// The path rules of Windows: both separators, drive letters and UNC shares.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host/services/path_rules.hpp"

namespace kinlume::services {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Drives and shares name the same place whatever the case of their letters.
bool same_device(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Where a path's root ends and what it names.
struct Root {
  std::string device;     // "C:" or "\\server\share" (written with backslashes); empty for none
  bool absolute = false;  // from the root of the device (or of the current drive)
  std::size_t end = 0;    // the tail begins here (after the root's own separator)
};

Root parse_root(std::string_view path) {
  Root root;
  if (path.empty()) return root;
  if (is_separator(path[0])) {
    root.absolute = true;
    root.end = 1;
    if (path.size() < 2 || !is_separator(path[1])) return root;
    // "\\server\share": both names present, each after its run of separators.
    std::size_t j = 2;
    const std::size_t server_start = j;
    while (j < path.size() && !is_separator(path[j])) ++j;
    if (j == path.size() || j == server_start) return root;
    const std::string_view server = path.substr(server_start, j - server_start);
    while (j < path.size() && is_separator(path[j])) ++j;
    const std::size_t share_start = j;
    while (j < path.size() && !is_separator(path[j])) ++j;
    if (j == share_start) return root;
    root.device = "\\\\" + std::string(server) + "\\" +
                  std::string(path.substr(share_start, j - share_start));
    root.end = j < path.size() ? j + 1 : j;
    return root;
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    root.device = std::string(path.substr(0, 2));
    root.absolute = path.size() > 2 && is_separator(path[2]);
    root.end = root.absolute ? 3 : 2;
  }
  return root;
}

// The segments of a tail joined by "\": "." and empty ones dropped, ".." taking the one
// before it away; above the start a relative path keeps its "..", an absolute one stops
// at its root.
std::string normalize_tail(std::string_view tail, bool allow_above_root) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= tail.size()) {
    std::size_t end = start;
    while (end < tail.size() && !is_separator(tail[end])) ++end;
    const std::string_view segment = tail.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (allow_above_root) {
        segments.push_back(segment);
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '\\';
    out += segments[i];
  }
  return out;
}

std::string_view strip_trailing_separators(std::string_view path, std::size_t keep) {
  while (path.size() > keep && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

bool is_absolute(std::string_view path) {
  if (path.empty()) return false;
  if (is_separator(path[0])) return true;
  return path.size() > 2 && is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const Root root = parse_root(path);
  std::string tail = normalize_tail(path.substr(root.end), !root.absolute);
  if (tail.empty() && !root.absolute) tail = ".";
  if (!tail.empty() && is_separator(path.back())) tail += '\\';
  return root.device + (root.absolute ? "\\" : "") + tail;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  std::string_view first;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (joined.empty()) {
      first = part;
    } else {
      joined += '\\';
    }
    joined += part;
  }
  if (joined.empty()) return ".";
  // Joining must not make a share out of parts that named none ("/" and "/server"):
  // leading separators are cut to one unless the first part itself began with a share's
  // two separators and a name.
  bool may_shorten = true;
  std::size_t leading = 0;
  if (is_separator(first[0])) {
    ++leading;
    if (first.size() > 1 && is_separator(first[1])) {
      ++leading;
      if (first.size() > 2) {
        if (is_separator(first[2])) {
          ++leading;
        } else {
          may_shorten = false;
        }
      }
    }
  }
  if (may_shorten) {
    while (leading < joined.size() && is_separator(joined[leading])) ++leading;
    if (leading >= 2) joined = "\\" + joined.substr(leading);
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string device;
  std::string tail;
  bool absolute = false;
  // From the last part back, until a device and its root are known; the working folder
  // comes last.
  for (std::size_t i = parts.size() + 1; i-- > 0;) {
    std::string path;
    if (i > 0) {
      path = parts[i - 1];
      if (path.empty()) continue;
    } else if (device.empty() || same_device(parse_root(cwd).device, device)) {
      path = std::string(cwd);
    } else {
      // A path relative to another drive than the working folder's: that drive's
      // current folder is not known here, so its root.
      path = device + "\\";
    }
    const Root root = parse_root(path);
    if (!root.device.empty()) {
      if (device.empty()) {
        device = root.device;
      } else if (!same_device(root.device, device)) {
        continue;  // another drive than the one already chosen: no bearing on it
      }
    }
    if (absolute) {
      if (!device.empty()) break;
    } else {
      tail = path.substr(root.end) + "\\" + tail;
      absolute = root.absolute;
      if (absolute && !device.empty()) break;
    }
  }
  tail = normalize_tail(tail, !absolute);
  std::string out = device + (absolute ? "\\" : "") + tail;
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const Root root = parse_root(path);
  const std::string_view rest = strip_trailing_separators(path.substr(root.end), 0);
  std::size_t last = rest.size();
  while (last > 0 && !is_separator(rest[last - 1])) --last;
  if (last == 0) return root.end == 0 ? "." : std::string(path.substr(0, root.end));
  return std::string(strip_trailing_separators(path.substr(0, root.end + last - 1), root.end));
}

std::string basename(std::string_view path, std::string_view ext = {}) {
  // A drive's letter and colon are never part of a name.
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') path.remove_prefix(2);
  path = strip_trailing_separators(path, 0);
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return without_extension(path.substr(start), ext);
}

std::string extname(std::string_view path) { return extension_of(basename(path)); }

}  // namespace

// In the order of PathRules: separator, delimiter, then the operations.
const PathRules kWindowsPathRules{"\\", ";", normalize, join, resolve,
                                  dirname, basename, extname, is_absolute};

}  // namespace kinlume::services
