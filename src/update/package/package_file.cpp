#include "update/package/package_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "update/common/os_error.hpp"
#include "update/common/write_all.hpp"
#include "update/install/update_folder.hpp"

namespace kinlume::update {
namespace {

// Refusals that mean "this file system (or kernel) has no O_TMPFILE", not "this folder
// is unusable": kernels without it see O_DIRECTORY on a folder and answer EISDIR.
bool tmpfile_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR; }

Result<UniqueFd> open_unlinked(const std::filesystem::path& folder) {
  std::string pattern = (folder / ".package-XXXXXX").string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  // Gone from the folder before a single byte of the package is written.
  if (::unlink(pattern.c_str()) != 0) return fail(os_error_text(errno));
  return fd;
}

}  // namespace

FileMapping::FileMapping(FileMapping&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr) ::munmap(address_, size_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FileMapping::~FileMapping() {
  if (address_ != nullptr) ::munmap(address_, size_);
}

Result<PackageFile> PackageFile::create(const std::filesystem::path& folder,
                                        NamelessFile preferred) {
  if (preferred == NamelessFile::Tmpfile) {
    // Readable too: the verification and a ZIP installation map it. The mode is the one
    // the installer file gets, since a link gives this very file its name.
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                       static_cast<mode_t>(kInstallerMode)));
    if (fd) return PackageFile(std::move(fd), NamelessFile::Tmpfile);
    if (!tmpfile_unsupported(errno)) return fail(os_error_text(errno));
  }
  auto fd = open_unlinked(folder);
  if (!fd) return std::move(fd).take_error();
  return PackageFile(std::move(*fd), NamelessFile::Unlinked);
}

Result<void> PackageFile::append(std::span<const std::uint8_t> bytes) {
  if (auto written = write_all(fd_.get(), bytes); !written) return written;
  size_ += bytes.size();
  return {};
}

void PackageFile::seal() {
  // The /proc path opens this very file again, named or not; the new descriptor shares
  // nothing with the old one but the file. Without /proc the file stays as it is (and a
  // named installer may then be refused as busy).
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  UniqueFd read_only(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (read_only) fd_ = std::move(read_only);
}

Result<FileMapping> PackageFile::map() const {
  if (size_ == 0) return FileMapping();
  void* address = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_.get(), 0);
  if (address == MAP_FAILED) return fail(os_error_text(errno));
  // Readers go through it once, front to back.
  (void)::madvise(address, size_, MADV_SEQUENTIAL);
  return FileMapping(address, size_);
}

Result<void> PackageFile::name_as(const std::filesystem::path& path) const {
  if (kind_ == NamelessFile::Tmpfile) {
    // linkat never replaces an existing name and never follows a link planted under it.
    // The /proc path names this open file; AT_EMPTY_PATH would need a capability.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return {};
    }
    // Another file system (the temporary folder changed since the download) or no /proc:
    // the contents can still be copied.
    if (errno != EXDEV && errno != ENOENT) return fail(os_error_text(errno));
  }
  return copy_to(path);
}

Result<void> PackageFile::copy_to(const std::filesystem::path& path) const {
  // O_EXCL: never reuse or write through something that is already there.
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(kInstallerMode)));
  if (!out) return fail(os_error_text(errno));
  // A fixed piece at a time, so a copy never holds the package in memory.
  std::array<std::uint8_t, 1 << 16> buffer{};
  Result<void> result;
  std::uint64_t offset = 0;
  while (result && offset < size_) {
    const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = fail(os_error_text(n < 0 ? errno : EIO));
      break;
    }
    result = write_all(out.get(), std::span(buffer.data(), static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
  if (result && ::close(out.release()) != 0) result = fail(os_error_text(errno));
  // A partial installer must not stay behind under the name it would be started by.
  if (!result) ::unlink(path.c_str());
  return result;
}

}  // namespace kinlume::update
