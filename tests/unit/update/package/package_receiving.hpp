#pragma once
// Helpers of the package tests: a package received into its update folder piece by piece
// and verified, and the table of packages that verification refuses, with the texts the
// page sees. The same table runs on both systems (verified_package_test.cpp,
// windows/package_life_test.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "base/utf8_path.hpp"
#include "unit/update/test_files.hpp"
#include "update/common/base64.hpp"
#include "update/install/update_folder.hpp"
#include "update/package/verified_package.hpp"

namespace kinlume::update::testing {

inline constexpr NamelessFile kNamelessKinds[] = {NamelessFile::Tmpfile, NamelessFile::Unlinked};

inline std::string kind_name(NamelessFile kind) {
  return kind == NamelessFile::Tmpfile ? "tmpfile" : "unlinked";
}

// The names directly in `folder` that anyone could open, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (openable(entry.path())) names.push_back(utf8_of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The same bytes on every run.
inline Bytes random_bytes(std::size_t size) {
  Bytes out(size);
  const unsigned char seed[randombytes_SEEDBYTES] = {9};
  randombytes_buf_deterministic(out.data(), out.size(), seed);
  return out;
}

// A fresh update folder in `parent`, as a download makes it.
inline std::filesystem::path new_folder(const std::filesystem::path& parent) {
  auto folder = create_update_folder(parent, "Kinlume", "0.2.0");
  if (!folder) throw std::runtime_error(folder.error());
  return *folder;
}

// Feeds `package` to a receiver in `folder` in pieces whose sizes cycle through `pieces`,
// checking after every piece that nothing has a name in the folder, then verifies it.
inline Result<std::shared_ptr<VerifiedPackage>> receive(
    const std::filesystem::path& folder, const Bytes& package, const std::string& signature,
    const std::string& key, NamelessFile kind, const std::vector<std::size_t>& pieces = {4096}) {
  auto receiver = PackageReceiver::create(folder, signature, key, kind);
  if (!receiver) return std::move(receiver).take_error();
  EXPECT_EQ(receiver->file().kind(), kind);
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < package.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], package.size() - offset);
    auto written = receiver->write(std::span(package).subspan(offset, n));
    if (!written) return std::move(written).take_error();
    offset += n;
    EXPECT_TRUE(listing(folder).empty()) << "a name appeared after " << offset << " bytes";
  }
  return VerifiedPackage::verify(std::move(*receiver));
}

// The signature text with its trusted comment changed after signing.
inline std::string with_changed_comment(const std::string& signature) {
  auto decoded = decode_base64(signature);
  EXPECT_TRUE(decoded.ok());
  std::string text(decoded->begin(), decoded->end());
  // The third line; the first, untrusted one ends in the same words.
  const std::size_t at = text.find("\ntrusted comment: ");
  EXPECT_NE(at, std::string::npos);
  text.insert(at + 18, "x");
  return base64(text);
}

// A package as it arrives, the signature it came with, and what its verification answers.
struct RefusedPackage {
  std::string name;
  Bytes received;
  std::string signature;
  std::string error;
};

// Every way a package signed by `key` is refused: changed on the way, signed by `other`, or
// with a signature that is no signature at all.
inline std::vector<RefusedPackage> refused_packages(const Bytes& package, const MinisignKey& key,
                                                    const MinisignKey& other) {
  Bytes tampered = package;
  tampered[package.size() * 7 / 9] ^= 0x01;
  const std::string failed = "The signature verification failed";
  return {
      {"tampered, ED", tampered, key.sign(package, false), failed},
      {"tampered, Ed", tampered, key.sign(package, true), failed},
      {"cut short, ED", Bytes(package.begin(), package.end() - 1), key.sign(package, false),
       failed},
      {"empty, ED", {}, key.sign(package, false), failed},
      {"empty, Ed", {}, key.sign(package, true), failed},
      {"another key", package, other.sign(package, false),
       "The signature was created with a different key than the one provided"},
      // The trusted comment is covered by the global signature.
      {"changed trusted comment", package, with_changed_comment(key.sign(package, false)), failed},
      // The texts are read before the package arrives; their errors still come at the end.
      {"no signature", package, "bm90IGEgc2lnbmF0dXJl", "Invalid encoding in minisign data"},
  };
}

}  // namespace kinlume::update::testing
