// The package on its way from the network to the installer: an unnamed file in its update
// folder, checked as it arrives, and named or unpacked only once it verified. Packages are
// signed with the minisign tool (in the process on Windows); both kinds of nameless file
// are taken on purpose (one and the same file on Windows). A write that fails: linux/.
#include "update/package/verified_package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unit/update/package/package_receiving.hpp"
#include "unit/update/test_files.hpp"
#include "update/install/install.hpp"
#include "update/install/update_folder.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::kind_name;
using testing::listing;
using testing::MinisignKey;
using testing::new_folder;
using testing::random_bytes;
using testing::receive;
using testing::TempDir;

constexpr auto& kKinds = testing::kNamelessKinds;

TEST(VerifiedPackage, BothFormsVerifyAsThePackageArrivesAndOnlyANameGivesItAway) {
  TempDir parent;
  const MinisignKey key;
  const std::string pubkey = key.public_key_base64();
  struct Case {
    std::string name;
    Bytes package;
    std::vector<std::size_t> pieces;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {1}},
      {"two bytes", bytes_of("MZ"), {1}},
      // Odd sizes, so no piece lines up with BLAKE2b's 128-byte blocks.
      {"many pieces", random_bytes(300'000), {1, 127, 129, 4097, 65536, 3}},
      {"one piece", random_bytes(70'000), {70'000}},
      // Past every buffer several times over, so each is filled again after being hashed.
      {"three megabytes", random_bytes(3'000'001), {65'537, 1, 300'000}},
  };
  for (const Case& c : cases) {
    for (const bool legacy : {false, true}) {
      const std::string signature = key.sign(c.package, legacy);
      for (NamelessFile kind : kKinds) {
        SCOPED_TRACE(c.name + (legacy ? " Ed " : " ED ") + kind_name(kind));
        const fs::path folder = new_folder(parent.path());
        auto verified = receive(folder, c.package, signature, pubkey, kind, c.pieces);
        ASSERT_TRUE(verified.ok()) << verified.error();
        const VerifiedPackage& package = **verified;
        EXPECT_TRUE(listing(folder).empty());
        EXPECT_EQ(package.size(), c.package.size());
        const std::size_t head = std::min(c.package.size(), kPackageHeadBytes);
        EXPECT_TRUE(std::ranges::equal(package.head(), std::span(c.package).first(head)));
        auto mapping = package.file().map();
        ASSERT_TRUE(mapping.ok()) << mapping.error();
        EXPECT_TRUE(std::ranges::equal(mapping->bytes(), c.package));

        // Named, under two names: each holds the whole package, startable by the user only.
        for (const std::string name : {"first", "second"}) {
          ASSERT_TRUE(package.file().name_as(folder / name).ok());
          EXPECT_EQ(testing::read_file(folder / name), c.package);
          testing::expect_user_startable(folder / name);
        }
        EXPECT_EQ(listing(folder), (std::vector<std::string>{"first", "second"}));
      }
    }
  }
}

TEST(VerifiedPackage, APackageThatFailsLeavesNoFileAndNoFolder) {
  TempDir parent;
  const MinisignKey key;
  const MinisignKey other;
  const std::string pubkey = key.public_key_base64();
  const Bytes package = random_bytes(100'000);
  for (const testing::RefusedPackage& c : testing::refused_packages(package, key, other)) {
    for (NamelessFile kind : kKinds) {
      SCOPED_TRACE(c.name + " " + kind_name(kind));
      const fs::path folder = new_folder(parent.path());
      auto verified = receive(folder, c.received, c.signature, pubkey, kind, {1000, 3333});
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error(), c.error);
      EXPECT_FALSE(fs::exists(folder));
      EXPECT_TRUE(listing(parent.path()).empty());
    }
  }

  // A download that breaks off drops its receiver, early or while its hashing thread is
  // busy: nothing stays either.
  const Bytes large = random_bytes(3'000'000);
  for (const std::size_t received : {std::size_t{5000}, large.size()}) {
    SCOPED_TRACE("dropped after " + std::to_string(received) + " bytes");
    const fs::path folder = new_folder(parent.path());
    auto receiver = PackageReceiver::create(folder, key.sign(large, false), pubkey);
    ASSERT_TRUE(receiver.ok()) << receiver.error();
    ASSERT_TRUE(receiver->write(std::span(large).first(received)).ok());
    { PackageReceiver dropped = std::move(*receiver); }
    EXPECT_TRUE(listing(parent.path()).empty());
  }

  // A folder that is gone gives the system's text.
  auto missing = PackageReceiver::create(parent.path() / "missing", "", pubkey);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), testing::no_such_folder_text());
}

// The installation takes the verified file: linked (or copied) under the installer's name,
// or a ZIP unpacked from a read-only mapping of it. The first installation uses the
// download's folder; the same package installed again goes into a fresh one.
TEST(VerifiedPackage, InstallationsNameOrUnpackTheVerifiedFile) {
  TempDir parent;
  const MinisignKey key;
  const Bytes nsis = bytes_of("MZ installer, verified then named");
  const Bytes inner = random_bytes(50'000);
  const Bytes zip = testing::make_zip(
      {{"setup.exe", std::string(inner.begin(), inner.end())}, {"readme.txt", "hi"}});
  struct Case {
    std::string name;
    Bytes package;
    std::string installer;  // its name in the folder
    Bytes installer_bytes;
    std::vector<std::string> listing;
  };
  const std::vector<Case> cases = {
      {"nsis", nsis, "Kinlume-0.2.0-installer.exe", nsis, {"Kinlume-0.2.0-installer.exe"}},
      {"zip", zip, "setup.exe", inner, {"readme.txt", "setup.exe"}},
  };
  PendingUpdate update;
  update.version = "0.2.0";
  UpdaterContext host;
  host.app_name = "Kinlume";
  host.args = {"/opt/kinlume/kinlume"};
  std::vector<std::string> started;
  host.launcher = [&](const std::string& program, const std::string&) {
    started.push_back(program);
    return Result<void>();
  };
  host.exit_process = [](int) {};
  const InstallEnvironment environment{parent.path(), std::nullopt, std::nullopt};

  for (const Case& c : cases) {
    for (NamelessFile kind : kKinds) {
      SCOPED_TRACE(c.name + " " + kind_name(kind));
      started.clear();
      const fs::path download_folder = new_folder(parent.path());
      auto verified = receive(download_folder, c.package, key.sign(c.package, false),
                              key.public_key_base64(), kind);
      ASSERT_TRUE(verified.ok()) << verified.error();

      for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(install_package(update, **verified, host, environment).ok());
      }
      ASSERT_EQ(started.size(), 2u);
      EXPECT_EQ(path_from_utf8(started[0]), download_folder / c.installer);
      const fs::path second = path_from_utf8(started[1]).parent_path();
      EXPECT_NE(second, download_folder);
      EXPECT_EQ(second.parent_path(), parent.path());
      for (const fs::path& folder : {download_folder, second}) {
        EXPECT_EQ(listing(folder), c.listing);
        EXPECT_EQ(testing::read_file(folder / c.installer), c.installer_bytes);
      }
      // The package's own file goes with it (on Windows it is open until then).
      verified = fail("dropped");
      for (const fs::path& folder : {download_folder, second}) fs::remove_all(folder);
      EXPECT_TRUE(listing(parent.path()).empty());
    }
  }
}

}  // namespace
}  // namespace kinlume::update
