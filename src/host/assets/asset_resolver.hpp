#pragma once
// Answers the web view's requests under the app origin from the asset table.
#include <string>
#include <string_view>

#include "host/assets/asset_table.hpp"
#include "base/result.hpp"
#include "platform/window.hpp"

namespace kinlume::assets {

struct ResolvedAsset {
  std::string body;
  std::string content_type;
};

// The decoded request path: query and fragment cut, origin and one trailing "/" removed,
// percent-decoded (invalid UTF-8 becomes U+FFFD), "index.html" when empty, otherwise
// without its one leading "/".
std::string request_path(std::string_view url, std::string_view origin);

// "/" + the path's segments (split at "/" and "\"), without empty and "." segments.
// ".." stays an ordinary segment: it never climbs, since keys are only ever matched exactly.
std::string asset_key(std::string_view path);

// Percent-decoding that keeps malformed escapes as typed and replaces invalid UTF-8.
std::string percent_decode_lossy(std::string_view text);

// Tries the path, path + ".html", path + "/index.html", then "index.html".
Result<ResolvedAsset> resolve(const AssetTable& table, std::string_view url, std::string_view origin);

platform::HttpResponse respond(const AssetTable& table, std::string_view url, std::string_view origin);

}  // namespace kinlume::assets
