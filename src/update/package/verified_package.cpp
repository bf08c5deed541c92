#include "update/package/verified_package.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>


namespace kinlume::update {
namespace {

// Only an empty folder goes, so nothing named is removed.
void remove_if_empty(const std::filesystem::path& folder) { platform::remove_empty_folder(folder); }

// The body travels in a few buffers of this size: the transfer's thread fills one, writes
// it to the file and hands it to the hashing thread, which hashes it and gives it back. A
// write per 256 KiB, not per TLS record of 16 KiB; 1 MiB in all, whatever the package.
constexpr std::size_t kPiece = std::size_t{256} << 10;
constexpr std::size_t kBuffers = 4;

}  // namespace

struct PackageReceiver::State {
  State(PackageFile f, SignatureVerifier v) : file(std::move(f)), verifier(std::move(v)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { stop_hashing(/*abandon=*/true); }

  void start_hashing() {
    hasher = std::thread([this] { hash_pieces(); });
  }

  // The buffer being filled. Only the transfer's thread changes `handed`, so it reads it
  // without the lock; the hashing thread never touches this buffer until it is handed on.
  std::vector<std::uint8_t>& filling() { return buffers[handed % kBuffers]; }

  Result<void> take(std::span<const std::uint8_t> chunk) {
    while (!chunk.empty()) {
      std::vector<std::uint8_t>& buffer = filling();
      if (buffer.capacity() < kPiece) buffer.reserve(kPiece);
      const std::size_t n = std::min(kPiece - buffer.size(), chunk.size());
      buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      chunk = chunk.subspan(n);
      if (buffer.size() == kPiece) {
        if (auto handed_on = hand_on(); !handed_on) return handed_on;
      }
    }
    return {};
  }

  // The filled buffer goes to the file, then to the hashing thread; returns once the next
  // buffer is free again (at once while the hashing keeps up).
  Result<void> hand_on() {
    std::vector<std::uint8_t>& buffer = filling();
    if (buffer.empty()) return {};
    if (auto appended = file.append(buffer); !appended) return appended;
    if (!hasher.joinable()) {
      buffer.clear();
      return {};
    }
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      ++handed;
      wake = hasher_waits;
    }
    if (wake) piece_ready.notify_one();
    std::unique_lock lock(mutex);
    writer_waits = true;
    buffer_free.wait(lock, [&] { return handed - hashed < kBuffers; });
    writer_waits = false;
    return {};
  }

  void hash_pieces() {
    for (;;) {
      std::uint64_t next = 0;
      {
        std::unique_lock lock(mutex);
        hasher_waits = true;
        piece_ready.wait(lock, [&] { return handed > hashed || closing; });
        hasher_waits = false;
        if (abandoned || hashed == handed) return;
        next = hashed;
      }
      std::vector<std::uint8_t>& buffer = buffers[next % kBuffers];
      verifier.update(buffer);
      buffer.clear();
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        ++hashed;
        wake = writer_waits;
      }
      if (wake) buffer_free.notify_one();
    }
  }

  // Waits until every handed buffer is hashed (abandoning: only until the thread is gone).
  void stop_hashing(bool abandon) {
    if (!hasher.joinable()) return;
    {
      std::lock_guard lock(mutex);
      closing = true;
      abandoned = abandon;
    }
    piece_ready.notify_one();
    hasher.join();
  }

  PackageFile file;
  SignatureVerifier verifier;
  std::array<std::uint8_t, kPackageHeadBytes> head{};
  std::size_t head_size = 0;

  std::array<std::vector<std::uint8_t>, kBuffers> buffers;
  std::thread hasher;
  std::mutex mutex;
  std::condition_variable piece_ready;
  std::condition_variable buffer_free;
  // Under `mutex`: buffers handed to the hashing thread and hashed so far (buffer i % kBuffers
  // is the i-th), and who waits for whom.
  std::uint64_t handed = 0;
  std::uint64_t hashed = 0;
  bool hasher_waits = false;
  bool writer_waits = false;
  bool closing = false;
  bool abandoned = false;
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
  if (state->verifier.hashes_pieces()) state->start_hashing();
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
  return s.take(chunk);
}

Result<std::shared_ptr<VerifiedPackage>> VerifiedPackage::verify(PackageReceiver received) {
  PackageReceiver::State& s = *received.state_;
  if (auto flushed = s.hand_on(); !flushed) return std::move(flushed).take_error();
  Result<void> verified;
  if (s.verifier.needs_whole_package()) {
    // The legacy form signs the package itself: Ed25519 reads it from a read-only
    // mapping of the file, never from a copy in memory.
    auto mapping = s.file.map();
    if (!mapping) return std::move(mapping).take_error();
    verified = s.verifier.finish(mapping->bytes());
  } else {
    s.stop_hashing(/*abandon=*/false);
    verified = s.verifier.finish({});
  }
  if (!verified) return std::move(verified).take_error();
  // Verified means complete: nothing writes the file again, and an installer named from
  // it must be startable.
  s.file.seal();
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
