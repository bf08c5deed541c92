// The installer's name is created new, never through a link planted under it. Linux only:
// Windows lets only privileged users make links.
#include <gtest/gtest.h>

#include <filesystem>

#include "unit/update/test_files.hpp"
#include "update/install/update_folder.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(UpdateFolder, AnInstallerNameIsNeverFollowedThroughALink) {
  TempDir parent;
  const auto bytes = testing::bytes_of("MZ installer");
  for (NamelessFile kind : {NamelessFile::Tmpfile, NamelessFile::Unlinked}) {
    SCOPED_TRACE(kind == NamelessFile::Tmpfile ? "tmpfile" : "unlinked");
    auto created = create_update_folder(parent.path(), "Kinlume", "0.2.0");
    ASSERT_TRUE(created.ok()) << created.error();
    const fs::path folder = *created;
    auto package = PackageFile::create(folder, kind);
    ASSERT_TRUE(package.ok()) << package.error();
    ASSERT_TRUE(package->append(bytes).ok());
    fs::create_symlink(parent.path() / "target", folder / "Kinlume-0.2.0-installer.msi");
    auto through_link = name_installer_file(folder, "Kinlume", "0.2.0", ".msi", *package);
    ASSERT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.error(), testing::name_taken_text());
    EXPECT_FALSE(fs::exists(parent.path() / "target"));
  }
}

}  // namespace
}  // namespace kinlume::update
