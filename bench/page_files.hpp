#pragma once
// The page's production build, uncompressed, as the bare web view serves it.
#include <cstddef>
#include <span>
#include <string_view>

namespace kinlume::bench {

struct PageFile {
  std::string_view key;  // "/index.html", "/assets/index-....js", ...
  const unsigned char* data;
  std::size_t size;
};

std::span<const PageFile> page_files();

}  // namespace kinlume::bench
