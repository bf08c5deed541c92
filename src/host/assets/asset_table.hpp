#pragma once
// The page's files compiled into the executable, each as one Brotli stream under its
// "/..." key. Bodies are decompressed on every lookup; nothing is cached.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinlume::assets {

struct AssetEntry {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
};

class AssetTable {
 public:
  constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The uncompressed bytes, or none when the key is absent or its body does not decompress.
  std::optional<std::string> lookup(std::string_view key) const;
  // Every entry in table order, decompressed. Entries that fail to decompress are skipped.
  std::vector<std::pair<std::string, std::string>> all() const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// One-shot decompression of a Brotli stream with 4 KB input and output steps; the
// buffer starts at the compressed size. None when the stream is damaged or truncated.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

// The embedded page, generated from its production build.
const AssetTable& page_assets();

}  // namespace kinlume::assets
