// The package's life on Windows, under a temporary folder with a Cyrillic name: while it
// arrives and is checked it is a hidden file that nobody else can open; a refused package
// leaves no file and no folder; a verified one becomes the installer file, created new
// under its name with the same bytes, and its own file goes when the package does.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/process.hpp"
#include "unit/update/package/package_receiving.hpp"
#include "unit/update/test_files.hpp"
#include "update/install/update_folder.hpp"
#include "update/package/verified_package.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::MinisignKey;

// Points the user's temporary folder (TMP, which GetTempPathW reads first) at a fresh
// folder with a Cyrillic name for the test's length.
class CyrillicTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    old_tmp_ = platform::get_environment("TMP");
    temp_ = base_.path() / path_from_utf8("Временные файлы");
    fs::create_directory(temp_);
    platform::set_environment("TMP", utf8_of(temp_));
  }
  void TearDown() override { platform::set_environment("TMP", old_tmp_.value_or("")); }

  std::vector<fs::path> entries(const fs::path& folder) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
    return out;
  }

  testing::TempDir base_;
  fs::path temp_;
  std::optional<std::string> old_tmp_;
};

Bytes package_bytes() {
  Bytes out = testing::bytes_of("MZ");
  for (int i = 0; i < 200'000; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + i / 255));
  return out;
}

TEST_F(CyrillicTemp, ARefusedPackageLeavesNoFileAndNoFolder) {
  const MinisignKey key;
  const MinisignKey other;
  const Bytes package = package_bytes();
  for (const testing::RefusedPackage& c : testing::refused_packages(package, key, other)) {
    SCOPED_TRACE(c.name);
    auto folder = create_update_folder("Kinlume", "0.2.0");
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder->parent_path(), temp_);
    auto receiver = PackageReceiver::create(*folder, c.signature, key.public_key_base64());
    ASSERT_TRUE(receiver.ok()) << receiver.error();
    ASSERT_TRUE(receiver->write(c.received).ok());

    // While it is checked: one hidden file, which nobody else can open, read or start.
    const auto inside = entries(*folder);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_TRUE(::GetFileAttributesW(inside[0].c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(testing::openable(inside[0]));

    auto verified = VerifiedPackage::verify(std::move(*receiver));
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), c.error);
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_TRUE(entries(temp_).empty());
  }
}

TEST_F(CyrillicTemp, AVerifiedPackageIsNamedWithItsBytesAndItsOwnFileGoesWithIt) {
  const MinisignKey key;
  const Bytes package = package_bytes();
  auto folder = create_update_folder("Kinlume", "0.2.0");
  ASSERT_TRUE(folder.ok()) << folder.error();
  auto receiver = PackageReceiver::create(*folder, key.sign(package, false), key.public_key_base64());
  ASSERT_TRUE(receiver.ok()) << receiver.error();
  for (std::size_t offset = 0; offset < package.size(); offset += 4099) {
    const std::size_t n = std::min<std::size_t>(4099, package.size() - offset);
    ASSERT_TRUE(receiver->write(std::span(package).subspan(offset, n)).ok());
  }
  auto verified = VerifiedPackage::verify(std::move(*receiver));
  ASSERT_TRUE(verified.ok()) << verified.error();

  auto installer = name_installer_file(*folder, "Kinlume", "0.2.0", ".exe", (*verified)->file());
  ASSERT_TRUE(installer.ok()) << installer.error();
  EXPECT_EQ(*installer, *folder / "Kinlume-0.2.0-installer.exe");
  EXPECT_EQ(testing::read_file(*installer), package);
  // Created new: a second naming finds the name taken.
  auto again = name_installer_file(*folder, "Kinlume", "0.2.0", ".exe", (*verified)->file());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), testing::name_taken_text());
  EXPECT_EQ(entries(*folder).size(), 2u);  // the installer and the package's own file

  // Sealed: the package's own file still can't be opened by anyone else.
  for (const auto& entry : entries(*folder)) {
    if (entry != *installer) {
      EXPECT_FALSE(testing::openable(entry));
    }
  }
  verified = fail("dropped");
  EXPECT_EQ(entries(*folder), std::vector<fs::path>{*installer});
  EXPECT_EQ(testing::read_file(*installer), package);
}

}  // namespace
}  // namespace kinlume::update
