#pragma once
#include <string>
#include <string_view>

namespace kinlume::assets {

// HTML signature sniffing first (never for ".svg" paths), then the magic numbers of a
// few binary types, then the extension table; anything unknown is "text/html".
std::string content_type(std::string_view bytes, std::string_view path);

}  // namespace kinlume::assets
