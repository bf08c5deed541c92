#include "update/package/verified_package.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "update/common/os_error.hpp"

namespace kinlume::update {
namespace {

// Only an empty folder goes: rmdir refuses anything else, so nothing named is removed.
void remove_if_empty(const std::filesystem::path& folder) {
  if (!folder.empty()) (void)::rmdir(folder.c_str());
}

// What the hashing thread reads back at a time: a fixed piece, whatever the package size.
constexpr std::size_t kHashPiece = std::size_t{1} << 20;
// Pieces of the body are gathered up to this much before they go to the file, so a body
// that arrives in TLS records of 16 KiB costs a write per 256 KiB, not per record.
constexpr std::size_t kWritePiece = std::size_t{256} << 10;

}  // namespace

struct PackageReceiver::State {
  State(PackageFile f, SignatureVerifier v) : file(std::move(f)), verifier(std::move(v)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { (void)stop_hashing(/*abandon=*/true); }

  void start_hashing(int fd) {
    hasher = std::thread([this, fd] { hash_file(fd); });
  }

  // Tells the hashing thread that the file holds `size` bytes. It is woken only when it
  // waits for more, so a thread that keeps up is not woken once per piece.
  void written(std::uint64_t size) {
    if (!hasher.joinable()) return;
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      available = size;
      wake = waiting;
    }
    if (wake) more.notify_one();
  }

  // The gathered pieces go to the file.
  Result<void> flush() {
    if (gathered.empty()) return {};
    auto appended = file.append(gathered);
    gathered.clear();
    if (!appended) return appended;
    written(file.size());
    return {};
  }

  // Waits until everything written has been hashed (or, abandoning, just for the thread).
  Result<void> stop_hashing(bool abandon) {
    if (!hasher.joinable()) return {};
    {
      std::lock_guard lock(mutex);
      closing = true;
      if (abandon) abandoned = true;
    }
    more.notify_one();
    hasher.join();
    if (read_error) return fail(*read_error);
    return {};
  }

  void hash_file(int fd) {
    std::vector<std::uint8_t> buffer(kHashPiece);
    std::uint64_t hashed = 0;
    for (;;) {
      std::uint64_t until = 0;
      {
        std::unique_lock lock(mutex);
        waiting = true;
        more.wait(lock, [&] { return available > hashed || closing; });
        waiting = false;
        if (abandoned || (closing && available == hashed)) return;
        until = available;
      }
      // An abandoned package is not read on: nothing will ask for its signature.
      while (hashed < until && !abandoned) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), until - hashed));
        const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(hashed));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // Read after join() only, so no lock is needed for it.
          read_error = os_error_text(n < 0 ? errno : EIO);
          return;
        }
        verifier.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
        hashed += static_cast<std::uint64_t>(n);
      }
    }
  }

  PackageFile file;
  SignatureVerifier verifier;
  std::array<std::uint8_t, kPackageHeadBytes> head{};
  std::size_t head_size = 0;
  std::vector<std::uint8_t> gathered;  // at most kWritePiece, not yet in the file

  std::thread hasher;
  std::mutex mutex;
  std::condition_variable more;
  std::uint64_t available = 0;  // bytes in the file, under `mutex`
  bool closing = false;         // under `mutex`
  bool waiting = false;         // under `mutex`: the thread waits for more
  std::atomic<bool> abandoned = false;
  std::optional<std::string> read_error;
};

Result<PackageReceiver> PackageReceiver::create(std::filesystem::path folder,
                                                std::string_view signature_base64,
                                                std::string_view public_key_base64,
                                                NamelessFile nameless) {
  auto file = PackageFile::create(folder, nameless);
  if (!file) {
    remove_if_empty(folder);
    return std::move(file).take_error();
  }
  auto state = std::make_unique<State>(std::move(*file),
                                       SignatureVerifier(signature_base64, public_key_base64));
  if (state->verifier.hashes_pieces()) state->start_hashing(state->file.fd());
  return PackageReceiver(std::move(folder), std::move(state));
}

PackageReceiver::PackageReceiver(std::filesystem::path folder, std::unique_ptr<State> state)
    : folder_(std::move(folder)), state_(std::move(state)) {}

PackageReceiver::PackageReceiver(PackageReceiver&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), state_(std::move(other.state_)) {}

PackageReceiver::~PackageReceiver() {
  // The file goes first (its thread stopped, its descriptor closed), then the folder.
  state_.reset();
  remove_if_empty(folder_);
}

const PackageFile& PackageReceiver::file() const { return state_->file; }

Result<void> PackageReceiver::write(std::span<const std::uint8_t> chunk) {
  State& s = *state_;
  if (s.head_size < s.head.size()) {
    const std::size_t n = std::min(s.head.size() - s.head_size, chunk.size());
    std::copy_n(chunk.begin(), n, s.head.begin() + static_cast<std::ptrdiff_t>(s.head_size));
    s.head_size += n;
  }
  if (s.gathered.size() + chunk.size() > kWritePiece) {
    if (auto flushed = s.flush(); !flushed) return flushed;
  }
  if (chunk.size() >= kWritePiece) {
    if (auto appended = s.file.append(chunk); !appended) return appended;
    s.written(s.file.size());
    return {};
  }
  if (s.gathered.capacity() < kWritePiece) s.gathered.reserve(kWritePiece);
  s.gathered.insert(s.gathered.end(), chunk.begin(), chunk.end());
  return {};
}

Result<std::shared_ptr<VerifiedPackage>> VerifiedPackage::verify(PackageReceiver received) {
  PackageReceiver::State& s = *received.state_;
  if (auto flushed = s.flush(); !flushed) return std::move(flushed).take_error();
  Result<void> verified;
  if (s.verifier.needs_whole_package()) {
    // The legacy form signs the package itself: Ed25519 reads it from a read-only
    // mapping of the file, never from a copy in memory.
    auto mapping = s.file.map();
    if (!mapping) return std::move(mapping).take_error();
    verified = s.verifier.finish(mapping->bytes());
  } else {
    if (auto hashed = s.stop_hashing(/*abandon=*/false); !hashed) return std::move(hashed).take_error();
    verified = s.verifier.finish({});
  }
  if (!verified) return std::move(verified).take_error();
  return std::shared_ptr<VerifiedPackage>(new VerifiedPackage(
      std::exchange(received.folder_, {}), std::move(s.file), s.head, s.head_size));
}

VerifiedPackage::~VerifiedPackage() {
  if (!folder_taken_.load()) remove_if_empty(folder_);
}

std::optional<std::filesystem::path> VerifiedPackage::take_folder() {
  if (folder_taken_.exchange(true)) return std::nullopt;
  return folder_;
}

}  // namespace kinlume::update
