// The updater's files on Windows: private folders by a protected DACL that grants the
// current user everything and the system reading (private_security.hpp), the package in a
// file opened with no sharing and deleted on close, installers copied into files created
// new. Every path is wide.
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/windows/private_security.hpp"
#include "platform/windows/system_message.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform {
namespace {

HANDLE handle_of(const OwnedFile& file) { return reinterpret_cast<HANDLE>(file.get()); }
std::intptr_t native_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

Error last_error() { return fail(os_error_text(static_cast<int>(::GetLastError()))); }

// The name of the package file while it is checked: hidden, and random so that a second
// download into the same folder never meets it.
std::wstring package_file_name() {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::array<std::uint8_t, 8> random{};
  random_bytes(random.data(), random.size());
  std::wstring name = L".package-";
  for (std::uint8_t byte : random) {
    name.push_back(static_cast<wchar_t>(kDigits[byte >> 4]));
    name.push_back(static_cast<wchar_t>(kDigits[byte & 15]));
  }
  return name;
}

constexpr int kPackageNameAttempts = 16;

}  // namespace

std::string os_error_text(int error) {
  std::string message = windows::system_message(static_cast<DWORD>(error), nullptr, true);
  // The number still says which.
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(error) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) return os_error_text(error.value());
  return error.message();
}

Result<std::filesystem::path> temp_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return last_error();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  // GetTempPathW answers an absolute path; a full path makes sure of it.
  const DWORD full = ::GetFullPathNameW(buffer.c_str(), 0, nullptr, nullptr);
  if (full == 0) return last_error();
  std::wstring absolute(full, L'\0');
  const DWORD written =
      ::GetFullPathNameW(buffer.c_str(), full, absolute.data(), nullptr);
  if (written == 0 || written >= full) return last_error();
  absolute.resize(written);
  return std::filesystem::path(absolute);
}

Result<bool> create_private_folder(const std::filesystem::path& path) {
  auto security = windows::PrivateSecurity::create();
  if (!security) return std::move(security).take_error();
  // CreateDirectoryW fails on any existing name, links and junctions included.
  if (::CreateDirectoryW(path.c_str(), security->attributes())) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return last_error();
}

Result<void> ensure_folder(const std::filesystem::path& path) {
  auto created = create_private_folder(path);
  if (!created) return std::move(created).take_error();
  if (*created) return {};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  // A junction or link is no folder of ours.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return fail(os_error_text(ERROR_DIRECTORY));
  }
  return {};
}

void remove_empty_folder(const std::filesystem::path& path) {
  // RemoveDirectoryW refuses a folder that still holds anything.
  if (!path.empty()) (void)::RemoveDirectoryW(path.c_str());
}

Result<void> make_startable(const std::filesystem::path&) { return {}; }

void OwnedFile::reset(std::intptr_t native) {
  if (native_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = native;
}

Result<void> write_all(const OwnedFile& file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(file), bytes.data(), piece, &written, nullptr)) return last_error();
    if (written == 0) return fail(os_error_text(ERROR_WRITE_FAULT));
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<OwnedFile> create_new_file(const std::filesystem::path& path) {
  // CREATE_NEW: never an existing name (a link planted there included); the file takes
  // the rights of its private folder.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  return OwnedFile(native_of(file));
}

Result<void> close_file(OwnedFile file) {
  if (!::CloseHandle(reinterpret_cast<HANDLE>(file.release()))) return last_error();
  return {};
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr) ::UnmapViewOfFile(address_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FileMapping::~FileMapping() {
  if (address_ != nullptr) ::UnmapViewOfFile(address_);
}

Result<PackageFile> PackageFile::create(const std::filesystem::path& folder,
                                        NamelessFile preferred) {
  for (int attempt = 0; attempt < kPackageNameAttempts; ++attempt) {
    const std::filesystem::path path = folder / package_file_name();
    // No sharing: nothing else opens, starts, renames or replaces it while it lives.
    // Deleted on close: when its last handle goes (a refused package, or the process
    // ending in any way) the system removes it. Readable: the verification maps it.
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return PackageFile(OwnedFile(native_of(file)), preferred);
    if (::GetLastError() != ERROR_FILE_EXISTS) return last_error();
  }
  return fail(os_error_text(ERROR_FILE_EXISTS));
}

Result<void> PackageFile::append(std::span<const std::uint8_t> bytes) {
  if (auto written = write_all(file_, bytes); !written) return written;
  size_ += bytes.size();
  return {};
}

void PackageFile::seal() {
  // The same open file through a handle that can only read: the verified bytes can no
  // longer be changed through this process, and the file keeps its delete-on-close,
  // which belongs to the open file rather than to a handle.
  HANDLE read_only = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), handle_of(file_), ::GetCurrentProcess(),
                        &read_only, GENERIC_READ, FALSE, 0)) {
    file_ = OwnedFile(native_of(read_only));
  }
}

Result<FileMapping> PackageFile::map() const {
  if (size_ == 0) return FileMapping();
  HANDLE mapping = ::CreateFileMappingW(handle_of(file_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return last_error();
  void* address = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size_));
  const DWORD error = ::GetLastError();
  // The view keeps the mapping alive.
  ::CloseHandle(mapping);
  if (address == nullptr) return fail(os_error_text(static_cast<int>(error)));
  return FileMapping(address, static_cast<std::size_t>(size_));
}

Result<void> PackageFile::name_as(const std::filesystem::path& path) const {
  // The package file is shared with nobody, so its name can't be given to anyone else:
  // the installer is a copy of the verified bytes.
  return copy_to(path);
}

Result<void> PackageFile::copy_to(const std::filesystem::path& path) const {
  auto out = create_new_file(path);
  if (!out) return std::move(out).take_error();
  // A fixed piece at a time, so a copy never holds the package in memory.
  std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
  Result<void> result;
  std::uint64_t offset = 0;
  while (result && offset < size_) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(handle_of(file_), buffer.data(), static_cast<DWORD>(buffer.size()), &n, &at)) {
      result = last_error();
      break;
    }
    if (n == 0) {
      result = fail(os_error_text(ERROR_HANDLE_EOF));
      break;
    }
    result = write_all(*out, std::span(buffer.data(), n));
    offset += n;
  }
  if (result) {
    result = close_file(std::move(*out));
  } else {
    out->reset();
  }
  // A partial installer must not stay behind under the name it would be started by.
  if (!result) ::DeleteFileW(path.c_str());
  return result;
}

}  // namespace kinlume::platform
