#include "host/assets/asset_table.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace kinlume::assets {

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kStep = 4096;
  constexpr std::size_t kGrowth = 8;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  out.reserve(size);
  unsigned char buffer[kStep];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    std::size_t chunk = std::min(kStep, size - offset);
    const uint8_t* next_in = data + offset;
    std::size_t avail_in = chunk;
    do {
      uint8_t* next_out = buffer;
      std::size_t avail_out = kStep;
      result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                             nullptr);
      const std::size_t produced = kStep - avail_out;
      // Text inflates several-fold, so grow in one large step rather than by doubling: a
      // request then writes (and faults in) one body-sized buffer instead of a chain of
      // ever larger copies. Reserved pages that are never written cost address space only.
      if (out.capacity() - out.size() < produced) {
        out.reserve(std::max(out.capacity() * kGrowth, out.size() + produced));
      }
      out.append(reinterpret_cast<const char*>(buffer), produced);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += chunk - avail_in;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || offset >= size) break;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream also make the body invalid.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || offset != size) return std::nullopt;
  return out;
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return brotli_decompress(entry.data, entry.size);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> AssetTable::all() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : entries_) {
    if (auto body = brotli_decompress(entry.data, entry.size)) {
      out.emplace_back(std::string(entry.key), std::move(*body));
    }
  }
  return out;
}

}  // namespace kinlume::assets
