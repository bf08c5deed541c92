/*
 * Turns a URL requested by the web view into an HTTP response built from the asset table. Control
 * runs from respond to resolve, which has request_path reduce the URL to a decoded path and then
 * tries several names made from it. Each name goes through asset_key before the lookup, and the
 * first body found is sniffed for its content type.
 */
#include "host/assets/asset_resolver.hpp"

#include "host/assets/content_type.hpp"
#include "base/hex_digit.hpp"

namespace kinlume::assets {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // These bounds apply to the second byte only. E0 and F0 raise the lower one to refuse overlong
  // forms, and F4 lowers the upper one to stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

// Escapes are decoded before UTF-8 is checked, because one character may span several of them:
// "%C3%A9" yields two bytes that are valid only together.
std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < text.size() &&
        (hi = hex_value(text[i + 1])) >= 0 && (lo = hex_value(text[i + 2])) >= 0) {
      bytes.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // Replace each maximal invalid piece the way a lossy UTF-8 decoder does: one U+FFFD
  // per byte that cannot start (or continue) a valid sequence.
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = utf8_sequence(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, len);
      i += len;
    }
  }
  return out;
}

std::string request_path(std::string_view url, std::string_view origin) {
  // Cut before decoding, so that an escaped "%3F" stays part of the path.
  url = url.substr(0, url.find_first_of("?#"));
  // A URL without the origin prefix gives an empty path and so ends up as "index.html".
  std::string_view path = url.substr(0, origin.size()) == origin ? url.substr(origin.size()) : "";
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // A start equal to the size yields one last empty segment, which is skipped; "a/./b\c" becomes
  // "/a/b/c".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

Result<ResolvedAsset> resolve(const AssetTable& table, std::string_view url,
                              std::string_view origin) {
  const std::string path = request_path(url, origin);
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    // A body that fails to decompress counts as a miss here, so the next candidate is tried.
    if (auto body = table.lookup(asset_key(candidate))) {
      // Sniffing must come before the body is moved out below. The type goes by the requested
      // path, not by the candidate that matched.
      std::string type = content_type(*body, path);
      return ResolvedAsset{std::move(*body), std::move(type)};
    }
  }
  return fail("asset not found: " + path);
}

platform::HttpResponse respond(const AssetTable& table, std::string_view url,
                               std::string_view origin) {
  auto resolved = resolve(table, url, origin);
  platform::HttpResponse response;
  if (resolved) {
    response.status = 200;
    response.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                        {"Content-Type", std::move(resolved->content_type)}};
    response.body = std::move(resolved->body);
  } else {
    // Reached only when even the "index.html" fallback yields no body.
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(origin)}};
    response.body = resolved.error();
  }
  return response;
}

}  // namespace kinlume::assets
