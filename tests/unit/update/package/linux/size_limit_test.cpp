// A write that fails (here: past the process's file size limit) ends the download with the
// system's text, whichever buffer it hits, and nothing stays. Linux only: Windows has no
// per-process file size limit to make a write fail with.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "unit/update/package/package_receiving.hpp"
#include "unit/update/test_files.hpp"
#include "update/package/verified_package.hpp"

namespace kinlume::update {
namespace {

// In a child process, since the limit holds for the whole process. The child makes its
// folders and key itself, and removes them before it ends: a child that ends with _Exit
// runs no destructor of the test's own, and the test, started again as the child, would
// make a set of its own.
int receive_past_the_size_limit() {
  bool all_failed = true;
  {
    testing::TempDir parent;
    const testing::MinisignKey key;
    const testing::Bytes package = testing::random_bytes(3'000'000);
    const std::string signature = key.sign(package, false);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (NamelessFile kind : testing::kNamelessKinds) {
      auto verified = testing::receive(testing::new_folder(parent.path()), package, signature,
                                       key.public_key_base64(), kind, {65'536});
      std::fprintf(stderr, "%s: %s\n", testing::kind_name(kind).c_str(),
                   verified.ok() ? "verified" : verified.error().c_str());
      all_failed = all_failed && !verified.ok() &&
                   verified.error() == "File too large (os error 27)" &&
                   testing::listing(parent.path()).empty();
    }
  }
  return all_failed ? 0 : 1;
}

TEST(VerifiedPackageDeathTest, AFailedWriteEndsTheDownloadWithTheSystemsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(receive_past_the_size_limit()), ::testing::ExitedWithCode(0),
              "unlinked: File too large");
}

}  // namespace
}  // namespace kinlume::update
