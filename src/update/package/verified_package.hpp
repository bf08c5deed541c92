#pragma once
// package/: fetching a package and verifying its minisign signature.
// A downloaded package whose signature has been checked. Only verify_package makes one,
// and installation takes nothing else, so an unverified package cannot be written out
// or started by mistake. It is also what a download keeps under its handle.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/result.hpp"

namespace kinlume::update {

class VerifiedPackage {
 public:
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  friend Result<VerifiedPackage> verify_package(std::vector<std::uint8_t> bytes,
                                                std::string_view signature_base64,
                                                std::string_view public_key_base64);
  std::vector<std::uint8_t> bytes_;
};

// Takes the bytes over (no copy) when the signature verifies; otherwise they are dropped
// with the verification's error text.
Result<VerifiedPackage> verify_package(std::vector<std::uint8_t> bytes,
                                       std::string_view signature_base64,
                                       std::string_view public_key_base64);

}  // namespace kinlume::update
