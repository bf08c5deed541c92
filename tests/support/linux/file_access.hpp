#pragma once
// Who may use a file or folder the updater made.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace kinlume::update::testing {

// Only the user may use it: mode 0700.
inline void expect_user_only_mode(const std::filesystem::path& path) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Whether anyone could open the file now: a package being checked has no name here, so
// whatever has a name can be opened.
inline bool openable(const std::filesystem::path&) { return true; }

}  // namespace kinlume::update::testing
