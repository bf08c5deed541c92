/*
 * Creates a randomly named folder below a parent directory and gives a package's file its name
 * inside such a folder. The overload without a parent only looks up the temporary folder and hands
 * over to the other one, which tries new names until one is free. The path returned can then serve
 * as the folder for the installer's name. A taken folder name is the one failure that is retried;
 * the rest go straight back to the caller.
 */
#include "update/install/update_folder.hpp"

#include <sodium.h>

#include "base/utf8_path.hpp"
#include "platform/files.hpp"

namespace kinlume::update {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Bounds the retries. Six characters out of 62 give about 57 billion names, so 64 taken ones in a
// row are hardly chance.
constexpr int kNameAttempts = 64;

std::string random_suffix() {
  std::string out(6, '\0');
  for (char& c : out) {
    // The upper bound is exclusive, so the index runs from 0 to 61, each equally likely, which a
    // plain remainder would not ensure.
    c = kNameAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kNameAlphabet.size()))];
  }
  return out;
}

}  // namespace

Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view app_name,
                                                   std::string_view version) {
  // Must come before random_suffix, which draws from libsodium. A repeated call returns 1, not an
  // error, so only a negative result counts as failure.
  if (sodium_init() < 0) return fail("the cryptography library could not be initialised");
  const std::string stem = std::string(app_name) + "-" + std::string(version) + "-updater-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The name comes from the host's UTF-8 texts, the parent from the system.
    std::filesystem::path folder = parent / path_from_utf8(stem + random_suffix());
    // Created by this call or not at all, so the folder is ours alone; private, so other
    // users can't read or swap the installer before it runs.
    auto created = platform::create_private_folder(folder);
    // Two answers in one: an error ends the search at once, while a false value means the name was
    // taken and the next round draws a new suffix.
    if (!created) return std::move(created).take_error();
    if (*created) return folder;
  }
  return fail("no free name for the update folder in " + utf8_of(parent));
}

Result<std::filesystem::path> create_update_folder(std::string_view app_name,
                                                   std::string_view version) {
  auto parent = platform::temp_folder();
  if (!parent) return std::move(parent).take_error();
  return create_update_folder(*parent, app_name, version);
}

Result<std::filesystem::path> name_installer_file(const std::filesystem::path& folder,
                                                  std::string_view app_name,
                                                  std::string_view version,
                                                  std::string_view extension,
                                                  const PackageFile& package) {
  // The extension is appended as it is, so it must bring its own dot: "App", "1.2.0" and ".exe"
  // give "App-1.2.0-installer.exe".
  std::filesystem::path file = folder / path_from_utf8(std::string(app_name) + "-" +
                                                      std::string(version) + "-installer" +
                                                      std::string(extension));
  auto named = package.name_as(file);
  if (!named) return std::move(named).take_error();
  return file;
}

}  // namespace kinlume::update
