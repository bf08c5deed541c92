#pragma once
// A minisign key pair made in the process (Windows has no minisign tool): an Ed25519 key
// and a random key id, written as the minisign tool writes its files, and signatures in
// the tool's format.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/file_bytes.hpp"

namespace kinlume::update::testing {

class MinisignKey {
 public:
  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  // The public-key file, base64-encoded as the configuration holds it.
  std::string public_key_base64() const {
    Bytes line = {'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), public_key_.begin(), public_key_.end());
    // The tool names the key by its id in hex, most significant byte (the last) first.
    char id[17];
    for (std::size_t i = 0; i < key_id_.size(); ++i) {
      std::snprintf(id + 2 * i, 3, "%02X", key_id_[key_id_.size() - 1 - i]);
    }
    return base64("untrusted comment: minisign public key " + std::string(id, 16) + "\n" +
                  base64(line) + "\n");
  }

  // The .minisig file for `package`, base64-encoded as the manifest carries it: "ED"
  // signs the BLAKE2b-512 digest of the package, the legacy "Ed" the package itself.
  std::string sign(const Bytes& package, bool legacy,
                   const std::string& trusted_comment = "timestamp:1 file:package") const {
    Bytes message = package;
    if (!legacy) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), package.data(), package.size(),
                         nullptr, 0);
    }
    Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         secret_key_.data());
    Bytes global_message = signature;
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    Bytes global(crypto_sign_BYTES);
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         secret_key_.data());
    Bytes line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) +
                  "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n");
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace kinlume::update::testing
