// The host's origins on Linux: a scheme of their own.
#include <gtest/gtest.h>

#include "platform/window.hpp"

namespace kinlume::platform {
namespace {

TEST(WebOrigin, IsASchemeOfItsOwnOnLocalhost) {
  EXPECT_EQ(web_origin("kinlume"), "kinlume://localhost");
  EXPECT_EQ(web_origin("kinlume-ipc"), "kinlume-ipc://localhost");
}

}  // namespace
}  // namespace kinlume::platform
