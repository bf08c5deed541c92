/*
 * Fails a Linux build whose path_style() reports anything other than PathStyle::Posix.
 */
#include "platform/path_style.hpp"

#include <gtest/gtest.h>

namespace kinlume::platform {
namespace {

TEST(PathStyleLinux, TheBuildFollowsPosixPathRules) { EXPECT_EQ(path_style(), PathStyle::Posix); }

}  // namespace
}  // namespace kinlume::platform
