// The updater's files on Linux: private folders by mode 0700, the package as an O_TMPFILE
// file (or one unlinked before its first byte), installers linked or copied in with
// O_EXCL, never through a link.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/files.hpp"

namespace kinlume::platform {
namespace {

// The mode of an installer file: the user's own, and startable (inside a 0700 folder).
constexpr mode_t kInstallerMode = 0700;

// Refusals that mean "this file system (or kernel) has no O_TMPFILE", not "this folder
// is unusable": kernels without it see O_DIRECTORY on a folder and answer EISDIR.
bool tmpfile_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR; }

int fd_of(const OwnedFile& file) { return static_cast<int>(file.get()); }

Result<OwnedFile> open_unlinked(const std::filesystem::path& folder) {
  std::string pattern = (folder / ".package-XXXXXX").string();
  OwnedFile fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  // Gone from the folder before a single byte of the package is written.
  if (::unlink(pattern.c_str()) != 0) return fail(os_error_text(errno));
  return fd;
}

Result<OwnedFile> create_file(const std::filesystem::path& path, mode_t mode) {
  // O_EXCL: never reuse or write through something that is already there.
  OwnedFile out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out) return fail(os_error_text(errno));
  return out;
}

}  // namespace

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

Result<std::filesystem::path> temp_folder() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  temp = std::filesystem::absolute(temp, ec);
  if (ec) return fail(os_error_text(ec));
  return temp;
}

Result<bool> create_private_folder(const std::filesystem::path& path) {
  // mkdir fails on any existing name, links included, so the folder is ours alone;
  // 0700 keeps other users from reading or swapping what is put inside.
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(os_error_text(errno));
}

Result<void> ensure_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return fail(os_error_text(errno));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

void remove_empty_folder(const std::filesystem::path& path) {
  // rmdir refuses anything but an empty folder.
  if (!path.empty()) (void)::rmdir(path.c_str());
}

Result<void> make_startable(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), kInstallerMode) != 0) return fail(os_error_text(errno));
  return {};
}

void OwnedFile::reset(std::intptr_t native) {
  if (native_ != -1) ::close(static_cast<int>(native_));
  native_ = native;
}

Result<void> write_all(const OwnedFile& file, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd_of(file), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

Result<OwnedFile> create_new_file(const std::filesystem::path& path) {
  return create_file(path, 0600);
}

Result<void> close_file(OwnedFile file) {
  if (::close(static_cast<int>(file.release())) != 0) return fail(os_error_text(errno));
  return {};
}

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
    OwnedFile fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kInstallerMode));
    if (fd) return PackageFile(std::move(fd), NamelessFile::Tmpfile);
    if (!tmpfile_unsupported(errno)) return fail(os_error_text(errno));
  }
  auto fd = open_unlinked(folder);
  if (!fd) return std::move(fd).take_error();
  return PackageFile(std::move(*fd), NamelessFile::Unlinked);
}

Result<void> PackageFile::append(std::span<const std::uint8_t> bytes) {
  if (auto written = write_all(file_, bytes); !written) return written;
  size_ += bytes.size();
  return {};
}

void PackageFile::seal() {
  // The /proc path opens this very file again, named or not; the new descriptor shares
  // nothing with the old one but the file. Without /proc the file stays as it is (and a
  // named installer may then be refused as busy).
  const std::string self = "/proc/self/fd/" + std::to_string(fd_of(file_));
  OwnedFile read_only(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (read_only) file_ = std::move(read_only);
}

Result<FileMapping> PackageFile::map() const {
  if (size_ == 0) return FileMapping();
  void* address = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_of(file_), 0);
  if (address == MAP_FAILED) return fail(os_error_text(errno));
  // Readers go through it once, front to back.
  (void)::madvise(address, size_, MADV_SEQUENTIAL);
  return FileMapping(address, size_);
}

Result<void> PackageFile::name_as(const std::filesystem::path& path) const {
  if (kind_ == NamelessFile::Tmpfile) {
    // linkat never replaces an existing name and never follows a link planted under it.
    // The /proc path names this open file; AT_EMPTY_PATH would need a capability.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_of(file_));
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
  auto out = create_file(path, kInstallerMode);
  if (!out) return std::move(out).take_error();
  // A fixed piece at a time, so a copy never holds the package in memory.
  std::array<std::uint8_t, 1 << 16> buffer{};
  Result<void> result;
  std::uint64_t offset = 0;
  while (result && offset < size_) {
    const ssize_t n =
        ::pread(fd_of(file_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = fail(os_error_text(n < 0 ? errno : EIO));
      break;
    }
    result = write_all(*out, std::span(buffer.data(), static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
  if (result) result = close_file(std::move(*out));
  // A partial installer must not stay behind under the name it would be started by.
  if (!result) ::unlink(path.c_str());
  return result;
}

}  // namespace kinlume::platform
