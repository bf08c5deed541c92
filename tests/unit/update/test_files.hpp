#pragma once
// Helpers of the update tests: private temporary folders, whole-file reads and writes,
// minisign key pairs and signatures (made with the real minisign tool on Linux; on
// Windows, which has no such tool, made in the process with libsodium in the minisign
// format), ZIP archives.
#include <sodium.h>
#include <zip.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "platform/files.hpp"

namespace kinlume::update::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string base64(const Bytes& bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string base64(std::string_view text) { return base64(bytes_of(text)); }

// The system's texts for a name that is taken, and for a folder that is not there.
inline std::string name_taken_text() {
#ifdef _WIN32
  return platform::os_error_text(ERROR_FILE_EXISTS);
#else
  return "File exists (os error 17)";
#endif
}
inline std::string no_such_folder_text() {
#ifdef _WIN32
  return platform::os_error_text(ERROR_PATH_NOT_FOUND);
#else
  return "No such file or directory (os error 2)";
#endif
}

// Only the user may use it: mode 0700 on Linux. On Windows its rights come from its
// private folder, whose DACL the Windows tests check.
inline void expect_user_only_mode(const std::filesystem::path& path) {
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#else
  (void)path;
#endif
}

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

// Whether anyone could open the file now. On Windows the package being checked lies in
// its folder under a hidden name, open with no sharing: nobody can open, start or replace
// it, which is what "no name" means on Linux.
inline bool openable(const std::filesystem::path& path) {
#ifdef _WIN32
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_SHARING_VIOLATION;
  ::CloseHandle(file);
#else
  (void)path;
#endif
  return true;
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

// A fresh folder of its own in the system's temporary folder, removed with everything in
// it when the test is done.
class TempDir {
 public:
  TempDir() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[9];
      std::snprintf(suffix, sizeof suffix, "%08x", randombytes_random());
      const std::filesystem::path candidate = parent / ("kinlume-test-" + std::string(suffix));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no free name for a temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

#ifndef _WIN32
// Runs a program without a shell and waits for it; true when it exited with 0.
inline bool run(std::vector<std::string> argv) {
  // Everything that allocates happens before the fork: the tests run servers with many
  // threads, and a child of a threaded process that touches the allocator may wait forever
  // on a lock that one of those threads held at the fork.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // minisign talks on stdout; keep test output readable.
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A real Debian package built by dpkg-deb, with these control fields and `filler` bytes of
// data, so the updater's own dpkg-deb can read it.
inline Bytes built_debian_package(const std::string& name, const std::string& version,
                                  std::size_t filler = 0) {
  TempDir dir;
  const std::filesystem::path root = dir.path() / "root";
  std::filesystem::create_directories(root / "DEBIAN");
  std::filesystem::create_directories(root / "usr/share/kinlume-test");
  std::ofstream(root / "DEBIAN/control")
      << "Package: " << name << "\nVersion: " << version
      << "\nArchitecture: amd64\nMaintainer: Test <test@kinlume.invalid>\n"
      << "Description: a package of the update tests\n";
  Bytes data;
  for (std::size_t i = 0; i < filler; ++i) data.push_back(static_cast<std::uint8_t>(i * 11));
  write_file(root / "usr/share/kinlume-test/data", data);
  const std::filesystem::path deb = dir.path() / "package.deb";
  if (!run({"dpkg-deb", "-Zgzip", "--root-owner-group", "--build", root.string(), deb.string()})) {
    throw std::runtime_error("dpkg-deb --build failed");
  }
  return read_file(deb);
}

// A minisign key pair made by the minisign tool, without a password.
class MinisignKey {
 public:
  MinisignKey() {
    if (!run({"minisign", "-G", "-W", "-p", pub_path().string(), "-s", sec_path().string()})) {
      throw std::runtime_error("minisign -G failed");
    }
  }
  // The public-key file, base64-encoded as the configuration holds it.
  std::string public_key_base64() const { return base64(read_file(pub_path())); }

  // The .minisig file for `package`, base64-encoded as the manifest carries it.
  std::string sign(const Bytes& package, bool legacy,
                   const std::string& trusted_comment = "timestamp:1 file:package") const {
    const auto file = dir_.path() / "package";
    const auto sig = dir_.path() / "package.minisig";
    std::filesystem::remove(sig);
    write_file(file, package);
    std::vector<std::string> argv = {"minisign", "-S"};
    if (legacy) argv.push_back("-l");
    for (const std::string& a :
         {std::string("-s"), sec_path().string(), std::string("-m"), file.string(),
          std::string("-x"), sig.string(), std::string("-t"), trusted_comment}) {
      argv.push_back(a);
    }
    if (!run(argv)) throw std::runtime_error("minisign -S failed");
    return base64(read_file(sig));
  }

  std::filesystem::path pub_path() const { return dir_.path() / "key.pub"; }
  std::filesystem::path sec_path() const { return dir_.path() / "key.sec"; }

 private:
  TempDir dir_;
};

#else
// A minisign key pair made in the process: an Ed25519 key and a random key id, written as
// the minisign tool writes its files.
class MinisignKey {
 public:
  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  // The public-key file, base64-encoded as the configuration holds it.
  std::string public_key_base64() const {
    Bytes line = {'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), public_key_.begin(), public_key_.end());
    // The tool names the key by its id in hex, most significant byte (the last) first.
    char id[17];
    for (std::size_t i = 0; i < key_id_.size(); ++i) {
      std::snprintf(id + 2 * i, 3, "%02X", key_id_[key_id_.size() - 1 - i]);
    }
    return base64("untrusted comment: minisign public key " + std::string(id, 16) + "\n" +
                  base64(line) + "\n");
  }

  // The .minisig file for `package`, base64-encoded as the manifest carries it: "ED"
  // signs the BLAKE2b-512 digest of the package, the legacy "Ed" the package itself.
  std::string sign(const Bytes& package, bool legacy,
                   const std::string& trusted_comment = "timestamp:1 file:package") const {
    Bytes message = package;
    if (!legacy) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), package.data(), package.size(),
                         nullptr, 0);
    }
    Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         secret_key_.data());
    Bytes global_message = signature;
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    Bytes global(crypto_sign_BYTES);
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         secret_key_.data());
    Bytes line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) +
                  "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n");
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};
#endif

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
