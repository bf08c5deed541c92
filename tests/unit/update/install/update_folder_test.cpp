#include "update/install/update_folder.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "unit/update/test_files.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(UpdateFolder, FreshPrivateFolderAndNewInstallerFile) {
  TempDir parent;
  std::set<fs::path> seen;
  const std::regex pattern("Kinlume-0\\.2\\.0-updater-[A-Za-z0-9]{6}");
  for (int i = 0; i < 20; ++i) {
    auto folder = create_update_folder(parent.path(), "Kinlume", "0.2.0");
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder->parent_path(), parent.path());
    EXPECT_TRUE(std::regex_match(utf8_of(folder->filename()), pattern)) << *folder;
    EXPECT_TRUE(seen.insert(*folder).second);
    testing::expect_private_folder(*folder);
  }

  // The installer name is given to the package's file, for both kinds of nameless file.
  const fs::path folder = *seen.begin();
  const auto bytes = testing::bytes_of("MZ installer");
  for (NamelessFile kind : {NamelessFile::Tmpfile, NamelessFile::Unlinked}) {
    SCOPED_TRACE(kind == NamelessFile::Tmpfile ? "tmpfile" : "unlinked");
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto package = PackageFile::create(folder, kind);
    ASSERT_TRUE(package.ok()) << package.error();
    ASSERT_TRUE(package->append(bytes).ok());
    auto file = name_installer_file(folder, "Kinlume", "0.2.0", ".exe", *package);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(*file, folder / "Kinlume-0.2.0-installer.exe");
    EXPECT_EQ(testing::read_file(*file), bytes);
    testing::expect_user_startable(*file);

    // Created new: an existing file, or a link planted under the name, is an error.
    auto again = name_installer_file(folder, "Kinlume", "0.2.0", ".exe", *package);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), testing::name_taken_text());
  }

  // A parent that does not exist gives the system's text.
  auto missing = create_update_folder(parent.path() / "missing", "Kinlume", "0.2.0");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), testing::no_such_folder_text());
}

}  // namespace
}  // namespace kinlume::update
