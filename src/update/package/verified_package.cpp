#include "update/package/verified_package.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kinlume::update {
namespace {

// Only an empty folder goes: rmdir refuses anything else, so nothing named is removed.
void remove_if_empty(const std::filesystem::path& folder) {
  if (!folder.empty()) (void)::rmdir(folder.c_str());
}

}  // namespace

Result<PackageReceiver> PackageReceiver::create(std::filesystem::path folder,
                                                std::string_view signature_base64,
                                                std::string_view public_key_base64,
                                                NamelessFile nameless) {
  auto file = PackageFile::create(folder, nameless);
  if (!file) {
    remove_if_empty(folder);
    return std::move(file).take_error();
  }
  return PackageReceiver(std::move(folder), std::move(*file),
                         SignatureVerifier(signature_base64, public_key_base64));
}

PackageReceiver::PackageReceiver(PackageReceiver&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      file_(std::move(other.file_)),
      verifier_(std::move(other.verifier_)),
      head_(other.head_),
      head_size_(other.head_size_) {}

PackageReceiver::~PackageReceiver() { remove_if_empty(folder_); }

Result<void> PackageReceiver::write(std::span<const std::uint8_t> chunk) {
  if (head_size_ < head_.size()) {
    const std::size_t n = std::min(head_.size() - head_size_, chunk.size());
    std::copy_n(chunk.begin(), n, head_.begin() + static_cast<std::ptrdiff_t>(head_size_));
    head_size_ += n;
  }
  if (auto appended = file_.append(chunk); !appended) return appended;
  verifier_.update(chunk);
  return {};
}

Result<std::shared_ptr<VerifiedPackage>> VerifiedPackage::verify(PackageReceiver received) {
  Result<void> verified;
  if (received.verifier_.needs_whole_package()) {
    // The legacy form signs the package itself: Ed25519 reads it from a read-only
    // mapping of the file, never from a copy in memory.
    auto mapping = received.file_.map();
    if (!mapping) return std::move(mapping).take_error();
    verified = received.verifier_.finish(mapping->bytes());
  } else {
    verified = received.verifier_.finish({});
  }
  if (!verified) return std::move(verified).take_error();
  return std::shared_ptr<VerifiedPackage>(
      new VerifiedPackage(std::exchange(received.folder_, {}), std::move(received.file_),
                          received.head_, received.head_size_));
}

VerifiedPackage::~VerifiedPackage() {
  if (!folder_taken_.load()) remove_if_empty(folder_);
}

std::optional<std::filesystem::path> VerifiedPackage::take_folder() {
  if (folder_taken_.exchange(true)) return std::nullopt;
  return folder_;
}

}  // namespace kinlume::update
