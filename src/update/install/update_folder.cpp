#include "update/install/update_folder.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kinlume::update {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 64;

std::string random_suffix() {
  std::string out(6, '\0');
  for (char& c : out) {
    c = kNameAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kNameAlphabet.size()))];
  }
  return out;
}

}  // namespace

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view app_name,
                                                   std::string_view version) {
  if (sodium_init() < 0) return fail("the cryptography library could not be initialised");
  const std::string stem = std::string(app_name) + "-" + std::string(version) + "-updater-";
  int last_error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path folder = parent / (stem + random_suffix());
    // mkdir fails on any existing name, links included, so the folder is ours alone;
    // 0700 keeps other users from reading or swapping the installer before it runs.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    last_error = errno;
    if (last_error != EEXIST) break;
  }
  return fail(os_error_text(last_error));
}

Result<std::filesystem::path> create_update_folder(std::string_view app_name,
                                                   std::string_view version) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec.value()));
  return create_update_folder(parent, app_name, version);
}

Result<void> write_new_file(const std::filesystem::path& path,
                            std::span<const std::uint8_t> bytes) {
  // O_EXCL: never reuse or write through something that is already there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

Result<std::filesystem::path> write_installer_file(const std::filesystem::path& folder,
                                                   std::string_view app_name,
                                                   std::string_view version,
                                                   std::string_view extension,
                                                   std::span<const std::uint8_t> bytes) {
  std::filesystem::path file = folder / (std::string(app_name) + "-" + std::string(version) +
                                         "-installer" + std::string(extension));
  auto written = write_new_file(file, bytes);
  if (!written) return std::move(written).take_error();
  return file;
}

}  // namespace kinlume::update
