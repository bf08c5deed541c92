#include "update/install/update_folder.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "update/common/os_error.hpp"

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

Result<std::filesystem::path> name_installer_file(const std::filesystem::path& folder,
                                                  std::string_view app_name,
                                                  std::string_view version,
                                                  std::string_view extension,
                                                  const PackageFile& package) {
  std::filesystem::path file = folder / (std::string(app_name) + "-" + std::string(version) +
                                         "-installer" + std::string(extension));
  auto named = package.name_as(file);
  if (!named) return std::move(named).take_error();
  return file;
}

}  // namespace kinlume::update
