#pragma once
// The files the updater writes: its private folders, the downloaded package while it is
// checked, the installer made from it and what a ZIP package unpacks to. One
// implementation per OS (src/platform/<os>/files.cpp); paths are std::filesystem paths,
// wide on Windows, so no name passes through a narrow code page.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "base/result.hpp"

namespace kinlume::platform {

// The operating system's text for one of its error codes (errno on Linux, GetLastError on
// Windows), as the page sees it: "No such file or directory (os error 2)".
std::string os_error_text(int error);
// The same for an error that std::filesystem reported.
std::string os_error_text(const std::error_code& error);

// The user's temporary folder, absolute (GetTempPathW on Windows, TMPDIR or /tmp on Linux).
Result<std::filesystem::path> temp_folder();

// Creates `path` as a folder that only the current user can enter (mode 0700 on Linux; on
// Windows a protected DACL granting the user everything and SYSTEM reading, inherited by
// what is made inside: the Windows Installer service, which runs as SYSTEM, reads the MSI).
// Never reuses anything: false when the name is taken, whatever it names (a link too).
Result<bool> create_private_folder(const std::filesystem::path& path);

// Creates `path` as a private folder unless it is one already; a name taken by anything
// else (a file, a link) is an error.
Result<void> ensure_folder(const std::filesystem::path& path);

// Removes `path` only when it is an empty folder; nothing named inside is ever removed.
void remove_empty_folder(const std::filesystem::path& path);

// Makes a file that was written owner-only startable like a freshly named installer
// (mode 0700 on Linux; nothing to do on Windows, where the folder's rights carry over).
Result<void> make_startable(const std::filesystem::path& path);

// An open OS file (a descriptor on Linux, a HANDLE on Windows; both use -1 for none),
// closed once, by its one owner.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(std::intptr_t native) : native_(native) {}
  OwnedFile(OwnedFile&& other) noexcept : native_(other.release()) {}
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() { reset(); }

  std::intptr_t get() const { return native_; }
  explicit operator bool() const { return native_ != -1; }
  void reset(std::intptr_t native = -1);
  std::intptr_t release() {
    const std::intptr_t out = native_;
    native_ = -1;
    return out;
  }

 private:
  std::intptr_t native_ = -1;
};

// Writes the whole buffer: a short write goes on where it stopped, an interrupted one is
// repeated, so only a real failure ends it (with its OS error text).
Result<void> write_all(const OwnedFile& file, std::span<const std::uint8_t> bytes);

// A file created new at `path` for writing: never an existing name, never through a
// link planted there. Private to the user (0600 on Linux; the folder's DACL on Windows).
Result<OwnedFile> create_new_file(const std::filesystem::path& path);
// Closes a file written through create_new_file, reporting what closing reveals.
Result<void> close_file(OwnedFile file);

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

// How the package file is kept out of reach while it is checked.
// Linux: an O_TMPFILE file never had a name and can be linked in later; where the file
// system refuses O_TMPFILE, a file is created under a random name and unlinked before its
// first byte is written, and naming it means copying it.
// Windows: both are the same file, under a random hidden name, opened with no sharing
// at all (nobody else can open, start, rename or replace it) and deleted by the system
// when its last handle closes, whatever way the process ends.
enum class NamelessFile { Tmpfile, Unlinked };

// The downloaded package on disk inside the update folder, filled as the body arrives.
// Nothing can open or start it until it is given a name (a copy on Windows), and it
// vanishes with its last handle, so a package that is dropped (a failed download or
// signature) leaves nothing behind.
class PackageFile {
 public:
  // Linux: Tmpfile falls back to Unlinked where the file system refuses O_TMPFILE;
  // Unlinked is taken as asked (tests take that path on purpose).
  static Result<PackageFile> create(const std::filesystem::path& folder,
                                    NamelessFile preferred = NamelessFile::Tmpfile);

  // Adds `bytes` at the end; errors are the system's I/O texts.
  Result<void> append(std::span<const std::uint8_t> bytes);

  std::uint64_t size() const { return size_; }
  NamelessFile kind() const { return kind_; }

  // Mapped only by the verification and a ZIP installation, which never name the file:
  // with no name (or no sharing) nobody else can shorten it under the mapping.
  Result<FileMapping> map() const;

  // Gives the contents the name `path`, which must not exist yet and is never written
  // through a link: a link of this very file for a Linux Tmpfile, otherwise a copy
  // created new (startable by the user only). May be called more than once.
  Result<void> name_as(const std::filesystem::path& path) const;

  // Once the contents are complete: keeps the file through a read-only handle and lets
  // go of the one it was written through, so nothing in this process can change the
  // verified bytes any more. Linux also refuses to start a file that is open for writing
  // anywhere ("Text file busy"), and a named installer is this very file there.
  // Reading, mapping and naming work as before; appending no longer does.
  void seal();

 private:
  PackageFile(OwnedFile file, NamelessFile kind) : file_(std::move(file)), kind_(kind) {}
  Result<void> copy_to(const std::filesystem::path& path) const;

  OwnedFile file_;
  NamelessFile kind_;
  std::uint64_t size_ = 0;
};

}  // namespace kinlume::platform
