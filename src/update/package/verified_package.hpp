#pragma once
// package/: fetching a package and verifying its minisign signature.
// A downloaded package whose signature has been checked. Only VerifiedPackage::verify
// makes one, and installation takes nothing else, so an unverified package cannot be
// named, unpacked or started by mistake. It is also what a download keeps under its handle.
//
// The package lives in an unnamed file inside the fresh update folder (platform/files.hpp):
// it is written as it arrives and gets a name only from the installation, after the
// verification, so a package that fails never appears as a file anyone could start.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "update/install/installer_kind.hpp"
#include "update/package/minisign.hpp"
#include "platform/files.hpp"

namespace kinlume::update {

using platform::FileMapping;
using platform::NamelessFile;
using platform::PackageFile;

// Enough of the package's beginning to recognise every installer kind.
inline constexpr std::size_t kPackageHeadBytes = kInstallerMarkBytes;

// Takes a package's bytes as they arrive: into an unnamed file in its update folder and
// into the signature verification, so nothing proportional to the package is held in
// memory. For the prehashed form a thread of the receiver's own feeds the BLAKE2b-512
// state with each buffer right after it went to the file, so hashing overlaps the
// transfer and the verification is decided just after the last byte lands.
class PackageReceiver {
 public:
  // `folder` is the fresh update folder made for this package. The receiver owns it until
  // the package is verified, and removes it (when empty) if the package is dropped.
  static Result<PackageReceiver> create(std::filesystem::path folder,
                                        std::string_view signature_base64,
                                        std::string_view public_key_base64,
                                        NamelessFile nameless = NamelessFile::Tmpfile);

  PackageReceiver(PackageReceiver&& other) noexcept;
  PackageReceiver& operator=(PackageReceiver&&) = delete;
  ~PackageReceiver();

  // The next piece of the body; errors are the system's I/O texts.
  Result<void> write(std::span<const std::uint8_t> chunk);

  const std::filesystem::path& folder() const { return folder_; }
  const PackageFile& file() const;

 private:
  friend class VerifiedPackage;
  struct State;
  PackageReceiver(std::filesystem::path folder, std::unique_ptr<State> state);

  std::filesystem::path folder_;  // empty once handed on
  std::unique_ptr<State> state_;  // stays put while the hashing thread uses it
};

class VerifiedPackage {
 public:
  VerifiedPackage(const VerifiedPackage&) = delete;
  VerifiedPackage& operator=(const VerifiedPackage&) = delete;
  // Removes the download's folder when no installation took it and it is empty.
  ~VerifiedPackage();

  const PackageFile& file() const { return file_; }
  std::uint64_t size() const { return file_.size(); }
  // The first bytes (up to kPackageHeadBytes), for recognising the installer kind.
  std::span<const std::uint8_t> head() const { return {head_.data(), head_size_}; }

  // The download's own fresh folder, for the first installation that asks; every later
  // one (the same handle installed again) makes a fresh folder of its own.
  std::optional<std::filesystem::path> take_folder();

  // Finishes the verification of a received package. One that fails is dropped: its file
  // vanishes with its descriptor and its folder is removed when empty. Errors are the
  // verification's texts (or the system's, when the legacy form can't map the file).
  static Result<std::shared_ptr<VerifiedPackage>> verify(PackageReceiver received);

 private:
  VerifiedPackage(std::filesystem::path folder, PackageFile file,
                  std::array<std::uint8_t, kPackageHeadBytes> head, std::size_t head_size)
      : folder_(std::move(folder)), file_(std::move(file)), head_(head), head_size_(head_size) {}

  std::filesystem::path folder_;
  PackageFile file_;
  std::array<std::uint8_t, kPackageHeadBytes> head_;
  std::size_t head_size_;
  std::atomic<bool> folder_taken_{false};
};

}  // namespace kinlume::update
