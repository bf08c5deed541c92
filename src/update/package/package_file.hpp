#pragma once
// The downloaded package on disk: a file without a name inside the update folder, filled
// as the body arrives. Nothing can find it, open it or start it until it is given a name,
// and it vanishes with its last descriptor, so a package that is dropped (a failed
// download or signature) leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "host/result.hpp"
#include "update/common/unique_fd.hpp"

namespace kinlume::update {

// How the file is kept nameless. An O_TMPFILE file never had a name and can be linked in
// later. Where the file system refuses O_TMPFILE, a file is created under a random name
// and unlinked before its first byte is written; it can't be linked again, so naming it
// means copying it.
enum class NamelessFile { Tmpfile, Unlinked };

// A read-only mapping of a whole file, for readers that want the package as one span
// without a copy in memory. An empty file can't be mapped; its span is empty.
class FileMapping {
 public:
  FileMapping() = default;
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(address_), size_};
  }

 private:
  friend class PackageFile;
  FileMapping(void* address, std::size_t size) : address_(address), size_(size) {}
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

class PackageFile {
 public:
  // An unnamed file in `folder`. Tmpfile falls back to Unlinked where the file system
  // refuses O_TMPFILE; Unlinked is taken as asked (tests take that path on purpose).
  static Result<PackageFile> create(const std::filesystem::path& folder,
                                    NamelessFile preferred = NamelessFile::Tmpfile);

  // Adds `bytes` at the end; errors are the system's I/O texts.
  Result<void> append(std::span<const std::uint8_t> bytes);

  std::uint64_t size() const { return size_; }
  NamelessFile kind() const { return kind_; }

  // Mapped only by the verification and a ZIP installation, which never name the file:
  // with no name nobody else can shorten it under the mapping (which would fault).
  Result<FileMapping> map() const;

  // Gives the contents the name `path`, which must not exist yet and is never written
  // through a link: a link of this very file for Tmpfile, a copy (mode kInstallerMode)
  // for Unlinked or when the name lies on another file system. May be called more than
  // once, for different names.
  Result<void> name_as(const std::filesystem::path& path) const;

  // Once the contents are complete: keeps the file through a read-only descriptor and
  // lets go of the one it was written through. Linux refuses to start a file that is open
  // for writing anywhere ("Text file busy"), and a named installer is this very file.
  // Reading, mapping and naming work as before; appending no longer does.
  void seal();

 private:
  PackageFile(UniqueFd fd, NamelessFile kind) : fd_(std::move(fd)), kind_(kind) {}
  Result<void> copy_to(const std::filesystem::path& path) const;

  UniqueFd fd_;
  NamelessFile kind_;
  std::uint64_t size_ = 0;
};

}  // namespace kinlume::update
