#pragma once
// Helpers of the update tests: private temporary folders, whole-file reads and writes,
// minisign key pairs and signatures (made with the real minisign tool on Linux; on
// Windows, which has no such tool, made in the process with libsodium in the minisign
// format), the system's texts and file rights, ZIP archives. What differs by system lives
// in tests/support/<os>/ under the same names.
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "file_access.hpp"
#include "minisign_key.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"
#include "system_texts.hpp"

namespace kinlume::update::testing {

// A file that the user, and only the user, can start.
inline void expect_user_startable(const std::filesystem::path& path) {
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
  expect_user_only_mode(path);
}

// A folder that only the user can enter.
inline void expect_private_folder(const std::filesystem::path& path) {
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(path))) << path;
  expect_user_only_mode(path);
}

// One member header of an ar archive (60 bytes: name, date, owner, group, mode, size of
// 4 bytes, "`\n"); the name field is padded with spaces to its 16 bytes.
inline std::string ar_member_header(std::string name_field) {
  name_field.resize(16, ' ');
  return name_field + "1765886400  0     0     100644  4         `\n";
}

// The beginning of a Debian package: the ar magic and the "debian-binary" member, then
// `rest` (what the system's package installer would read on).
inline Bytes debian_package(std::string_view rest = "") {
  return bytes_of("!<arch>\n" + ar_member_header("debian-binary") + "2.0\n" + std::string(rest));
}

// One entry of a ZIP archive made for a test.
struct ZipEntry {
  std::string name;
  std::string content;
  bool directory = false;
  bool symlink = false;  // content is the link target
};

// Builds an archive with libzip, entries in the given order, names taken verbatim.
inline Bytes make_zip(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const auto path = dir.path() / "archive.zip";
  int error = 0;
  // libzip takes UTF-8 names on every system.
  zip_t* archive = zip_open(utf8_of(path).c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open");
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("zip add: " + std::string(zip_strerror(archive)));
    if (entry.symlink) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (0120777u) << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  return read_file(path);
}

}  // namespace kinlume::update::testing
