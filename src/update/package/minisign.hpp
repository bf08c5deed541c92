#pragma once
// Verification of an update package against its minisign signature and the configured
// public key. Both texts are base64 of the files that minisign writes: the manifest
// carries the .sig file, the build carries the public-key file.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/package/minisign_format.hpp"

namespace kinlume::update {

// Verification of a package that arrives in pieces. The prehashed form ("ED") feeds each
// piece into its BLAKE2b-512 state, so it is decided as the last piece lands; the legacy
// form ("Ed") signs the package itself and needs it whole at the end.
class SignatureVerifier {
 public:
  // Reads both texts now; an error among them is kept and reported by finish().
  SignatureVerifier(std::string_view signature_base64, std::string_view public_key_base64);

  // True for the legacy form: finish() reads the whole package.
  bool needs_whole_package() const;
  // True for the prehashed form: update() hashes what it is given.
  bool hashes_pieces() const;
  // The next piece of the package, in order.
  void update(std::span<const std::uint8_t> bytes);
  // Succeeds only when every step passes; the error text is the one the page sees.
  // `whole_package` is read only when needs_whole_package(). Call once.
  Result<void> finish(std::span<const std::uint8_t> whole_package);

 private:
  struct Prepared {
    bool prehashed = false;
    std::array<std::uint8_t, minisign_format::kEd25519PublicKeyBytes> public_key{};
    std::array<std::uint8_t, minisign_format::kEd25519SignatureBytes> signature{};
    std::array<std::uint8_t, minisign_format::kEd25519SignatureBytes> global{};
    std::string trusted_comment;
  };
  static Result<Prepared> prepare(std::string_view signature_base64,
                                  std::string_view public_key_base64);

  Result<Prepared> prepared_;
  crypto_generichash_state hash_{};
};

// The whole package at once.
Result<void> verify_signature(std::span<const std::uint8_t> package,
                              std::string_view signature_base64,
                              std::string_view public_key_base64);

}  // namespace kinlume::update
