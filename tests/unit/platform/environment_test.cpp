// The process environment as the OS layer sets it: read back through the C library, as a
// library loaded afterwards would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/process.hpp"

namespace kinlume::platform {
namespace {

TEST(SetEnvironment, SetsAndReplaces) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"KINLUME_TEST_ENV_PLAIN", "value"},
      {"KINLUME_TEST_ENV_PATH", "C:\\Program Files\\Kinlume\\runtime"},
      {"KINLUME_TEST_ENV_SPACES", "/opt/with space/and;semicolon=equals"},
      // The second value replaces the first.
      {"KINLUME_TEST_ENV_PLAIN", "replaced"},
  };
  for (const Case& c : cases) {
    set_environment(c.name, c.value);
    const char* read = std::getenv(c.name);
    ASSERT_NE(read, nullptr) << c.name;
    EXPECT_EQ(std::string(read), c.value) << c.name;
  }
}

}  // namespace
}  // namespace kinlume::platform
