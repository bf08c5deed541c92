#pragma once
// A minisign file (public key or signature) as the configuration and the manifest carry
// it: base64 of the file's text. For the bench programs, which take the files minisign wrote.
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kinlume::bench {

inline std::string minisign_text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace kinlume::bench
