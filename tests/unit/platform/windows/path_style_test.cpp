/*
 * Checks that path_style() gives PathStyle::Windows when the tests are built for Windows.
 */
#include "platform/path_style.hpp"

#include <gtest/gtest.h>

namespace kinlume::platform {
namespace {

TEST(PathStyleWindows, TheBuildFollowsWindowsPathRules) {
  EXPECT_EQ(path_style(), PathStyle::Windows);
}

}  // namespace
}  // namespace kinlume::platform
