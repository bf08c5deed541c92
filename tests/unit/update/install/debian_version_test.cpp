// What a package's Version field says about the offered version: dpkg's order of version
// parts, and when a field carries the offered semantic version.
#include "update/install/debian_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinlume::update {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(DebianVersion, PartsCompareAsDpkgOrdersThem) {
  struct Case {
    std::string a, b;
    int order;  // of a against b
  };
  const std::vector<Case> cases = {
      {"0.2.0", "0.2.0", 0},
      {"0.2.00", "0.2.0", 0},  // digit runs compare as numbers
      {"0.10.0", "0.9.0", 1},
      {"1.0", "1.0.0", -1},
      {"0.2.0~rc1", "0.2.0", -1},  // "~" sorts before everything, the end too
      {"0.2.0~rc1", "0.2.0~rc2", -1},
      {"0.2.0~~", "0.2.0~", -1},
      {"0.2.0+b1", "0.2.0", 1},
      {"0.2.0a", "0.2.0+", -1},  // letters before other characters
      {"0.2.0.1", "0.2.0", 1},
      {"", "", 0},
      {"", "0", 0},
      {"", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(sign(compare_debian_part(c.a, c.b)), c.order);
    EXPECT_EQ(sign(compare_debian_part(c.b, c.a)), -c.order);
  }
}

TEST(DebianVersion, APackageCarriesTheOfferedVersionOnlyWhenItInstallsIt) {
  struct Case {
    std::string field;
    std::string offered;
    bool carries;
  };
  const std::vector<Case> cases = {
      {"0.2.0", "0.2.0", true},
      {"0.2.0-1", "0.2.0", true},
      {"0.2.0-0+deb13u1", "0.2.0", true},
      {"0:0.2.0-1", "0.2.0", true},
      {"0.2.00", "0.2.0", true},
      {"0.2.0~rc.1-1", "0.2.0-rc.1", true},
      {"0.2.0~rc.1", "0.2.0-rc.1", true},
      {"0.2.0+build.5", "0.2.0+build.5", true},
      {"0.2.0~rc.1+b2", "0.2.0-rc.1+b2", true},
      // The revision is what follows the last "-": the upstream part may hold more of them.
      {"0.2.0+build-5-1", "0.2.0+build-5", true},  // a "-" in build metadata stays one
      {"0.2.0~rc-1-1", "0.2.0-rc-1", true},        // only the first "-" starts a pre-release
      {"0.1.0", "0.2.0", false},
      {"0.1.9-1", "0.2.0", false},
      {"0.3.0", "0.2.0", false},
      {"0.2.1-1", "0.2.0", false},
      {"0.2.0.1", "0.2.0", false},
      {"0.2.0~rc1", "0.2.0", false},
      {"0.2.0", "0.2.0-rc.1", false},
      {"0.2.0-rc.1", "0.2.0-rc.1", false},  // read by dpkg as 0.2.0 with revision rc.1
      {"0.2.0-1-1", "0.2.0", false},          // upstream 0.2.0-1, revision 1
      {"1:0.2.0", "0.2.0", false},
      {"1:0.2.0-1", "0.2.0", false},
      {":0.2.0", "0.2.0", false},
      {"0.2.0-", "0.2.0", false},
      {"", "0.2.0", false},
      {"-1", "0.2.0", false},
      {"v0.2.0", "0.2.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.field + "' for " + c.offered);
    EXPECT_EQ(package_carries_version(c.field, c.offered), c.carries);
  }
}

}  // namespace
}  // namespace kinlume::update
