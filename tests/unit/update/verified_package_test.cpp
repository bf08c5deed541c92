// The package on its way from the network to the installer: an unnamed file in its update
// folder, checked as it arrives, and named or unpacked only once it verified. Packages are
// signed with the minisign tool (in the process on Windows); both kinds of nameless file
// are taken on purpose (one and the same file on Windows).
#include "update/package/verified_package.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.hpp"
#include "update/install/install.hpp"
#include "update/install/update_folder.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::MinisignKey;
using testing::TempDir;

constexpr NamelessFile kKinds[] = {NamelessFile::Tmpfile, NamelessFile::Unlinked};

std::string kind_name(NamelessFile kind) {
  return kind == NamelessFile::Tmpfile ? "tmpfile" : "unlinked";
}

// The names directly in `folder` that anyone could open, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (testing::openable(entry.path())) names.push_back(utf8_of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes random_bytes(std::size_t size) {
  Bytes out(size);
  const unsigned char seed[randombytes_SEEDBYTES] = {9};
  randombytes_buf_deterministic(out.data(), out.size(), seed);
  return out;
}

// A fresh update folder in `parent`, as a download makes it.
fs::path new_folder(const fs::path& parent) {
  auto folder = create_update_folder(parent, "Kinlume", "0.2.0");
  if (!folder) throw std::runtime_error(folder.error());
  return *folder;
}

// Feeds `package` to a receiver in `folder` in pieces whose sizes cycle through `pieces`,
// checking after every piece that nothing has a name in the folder, then verifies it.
Result<std::shared_ptr<VerifiedPackage>> receive(const fs::path& folder, const Bytes& package,
                                                 const std::string& signature,
                                                 const std::string& key, NamelessFile kind,
                                                 const std::vector<std::size_t>& pieces = {4096}) {
  auto receiver = PackageReceiver::create(folder, signature, key, kind);
  if (!receiver) return std::move(receiver).take_error();
  EXPECT_EQ(receiver->file().kind(), kind);
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < package.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], package.size() - offset);
    auto written = receiver->write(std::span(package).subspan(offset, n));
    if (!written) return std::move(written).take_error();
    offset += n;
    EXPECT_TRUE(listing(folder).empty()) << "a name appeared after " << offset << " bytes";
  }
  return VerifiedPackage::verify(std::move(*receiver));
}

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
  Bytes tampered = package;
  tampered[77'777] ^= 0x01;

  struct Case {
    std::string name;
    Bytes received;
    std::string signature;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered, ED", tampered, key.sign(package, false), "The signature verification failed"},
      {"tampered, Ed", tampered, key.sign(package, true), "The signature verification failed"},
      {"cut short, ED", Bytes(package.begin(), package.end() - 1), key.sign(package, false),
       "The signature verification failed"},
      {"empty, ED", {}, key.sign(package, false), "The signature verification failed"},
      {"empty, Ed", {}, key.sign(package, true), "The signature verification failed"},
      {"another key", package, other.sign(package, false),
       "The signature was created with a different key than the one provided"},
      // The texts are read before the package arrives; their errors still come at the end.
      {"no signature", package, "bm90IGEgc2lnbmF0dXJl", "Invalid encoding in minisign data"},
  };
  for (const Case& c : cases) {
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

#ifndef _WIN32
// (Linux only: Windows has no per-process file size limit to make a write fail with.)
// A write that fails (here: past the process's file size limit) ends the download with the
// system's text, whichever buffer it hits, and nothing stays. In a child process, since the
// limit holds for the whole process. The child makes its folders and key itself, and
// removes them before it ends: a child that ends with _Exit runs no destructor of the test's
// own, and the test, started again as the child, would make a set of its own.
int receive_past_the_size_limit() {
  bool all_failed = true;
  {
    TempDir parent;
    const MinisignKey key;
    const Bytes package = random_bytes(3'000'000);
    const std::string signature = key.sign(package, false);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (NamelessFile kind : kKinds) {
      auto verified = receive(new_folder(parent.path()), package, signature,
                              key.public_key_base64(), kind, {65'536});
      std::fprintf(stderr, "%s: %s\n", kind_name(kind).c_str(),
                   verified.ok() ? "verified" : verified.error().c_str());
      all_failed = all_failed && !verified.ok() &&
                   verified.error() == "File too large (os error 27)" &&
                   listing(parent.path()).empty();
    }
  }
  return all_failed ? 0 : 1;
}

TEST(VerifiedPackageDeathTest, AFailedWriteEndsTheDownloadWithTheSystemsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(receive_past_the_size_limit()), ::testing::ExitedWithCode(0),
              "unlinked: File too large");
}
#endif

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
