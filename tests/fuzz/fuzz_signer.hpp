/*
 * Turns raw bytes into the base64 lines of minisign text files, with keys derived once in the
 * constructor and only read afterwards. Both files carry the same key id, which ties a signature
 * to its key. A signature file holds two signatures: one over the package or its hash, then one
 * over that signature and the trusted comment.
 */
#pragma once
// A minisign signer with a fixed key pair, for targets that need genuinely signed
// packages: it writes the public-key and signature files exactly as minisign does.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinlume::fuzz {

inline std::string base64(std::span<const std::uint8_t> bytes) {
  // The encoded length counts a terminating NUL: 3 bytes need 5 characters here, cut to 4 below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Our own signer: a fixed key pair, written in the minisign formats.
struct Signer {
  // Call sodium_init() before making one.
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<std::uint8_t, 8> key_id{0x4b, 0x69, 0x6e, 0x6c, 0x75, 0x6d, 0x65, 0x31};

  Signer() {
    // A constant seed gives the same keys in every run, so a saved input replays identically.
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  }

  std::string public_key_file() const {
    // 2 + 8 + 32 = 42 bytes, which encode to 56 characters without padding.
    std::vector<std::uint8_t> line = {'E', 'd'};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), pk.begin(), pk.end());
    return "untrusted comment: minisign public key\n" + base64(line) + "\n";
  }

  std::string signature_file(std::span<const std::uint8_t> package, bool prehashed,
                             const std::string& comment) const {
    std::vector<std::uint8_t> message(package.begin(), package.end());
    // The 64-byte BLAKE2b hash replaces the copy; it is computed from `package`, so resizing
    // `message` first loses nothing.
    if (prehashed) {
      message.resize(crypto_generichash_BYTES_MAX);
      crypto_generichash(message.data(), message.size(), package.data(), package.size(), nullptr,
                         0);
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sk.data());
    // The second letter tells the verifier which form was signed, so it must follow `prehashed`.
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());

    // Covers the 64 raw signature bytes, then the comment without its label or newline; a line
    // break in `comment` would split its line.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         sk.data());
    return "untrusted comment: signature from minisign secret key\n" + base64(line) +
           "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
  }
};

}  // namespace kinlume::fuzz
