#include "update/package/verified_package.hpp"

#include "update/package/minisign.hpp"

namespace kinlume::update {

Result<VerifiedPackage> verify_package(std::vector<std::uint8_t> bytes,
                                       std::string_view signature_base64,
                                       std::string_view public_key_base64) {
  auto verified = verify_signature(bytes, signature_base64, public_key_base64);
  if (!verified) return std::move(verified).take_error();
  return VerifiedPackage(std::move(bytes));
}

}  // namespace kinlume::update
