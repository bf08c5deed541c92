#include "update/common/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinlume::update {
namespace {

TEST(SemVer, OrdersVersionsPreReleasesAndBuildMetadata) {
  // Each version is strictly lower than the next.
  const std::vector<std::string> ascending = {
      "0.0.1",
      "0.1.0-0",
      "0.1.0-1",
      "0.1.0-2",
      "0.1.0-10",
      "0.1.0-alpha",
      "0.1.0-alpha.1",
      "0.1.0-alpha.beta",
      "0.1.0-beta",
      "0.1.0-beta.2",
      "0.1.0-beta.11",
      "0.1.0-rc.1",
      "0.1.0",
      "0.1.0+1",
      "0.1.0+1.0",
      "0.1.0+2",
      "0.1.0+02",
      "0.1.0+002",
      "0.1.0+10",
      "0.1.0+A",
      "0.1.0+a",
      "0.1.0+a.1",
      "0.1.1",
      "0.2.0",
      "0.10.0",
      "1.0.0-x.7.z.92",
      "1.0.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    auto a = parse_semver(ascending[i]);
    ASSERT_TRUE(a.ok()) << ascending[i] << ": " << a.error();
    EXPECT_EQ(a->to_string(), ascending[i]);
    EXPECT_TRUE(compare(*a, *a) == 0) << ascending[i];
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      auto b = parse_semver(ascending[j]);
      ASSERT_TRUE(b.ok()) << ascending[j];
      EXPECT_TRUE(compare(*a, *b) < 0) << ascending[i] << " < " << ascending[j];
      EXPECT_TRUE(compare(*b, *a) > 0) << ascending[j] << " > " << ascending[i];
    }
  }
}

TEST(SemVer, RemovesAnyNumberOfLeadingVs) {
  struct Case {
    std::string text;
    std::string normalised;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"v0.2.0", "0.2.0"}, {"vv0.2.0", "0.2.0"}, {"vvv1.0.0-rc.1+b", "1.0.0-rc.1+b"},
      {"0.2.0", "0.2.0"},  {"V0.2.0", ""},       {"v", ""},
      {" v0.2.0", ""},     {"v 0.2.0", ""},      {"0.2.0v", ""},
  };
  for (const auto& c : cases) {
    auto v = parse_release_version(c.text);
    if (c.normalised.empty()) {
      EXPECT_FALSE(v.ok()) << c.text;
    } else {
      ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
      EXPECT_EQ(v->to_string(), c.normalised);
    }
  }
}

TEST(SemVer, RefusesWhatIsNotSemVer2) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "empty string, expected a semver version"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release"},
      {"1.2.3-a..b", "empty identifier segment in pre-release"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"a.2.3", "unexpected character 'a' while parsing major version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"18446744073709551616.0.0", "value out of range for major version number"},
      {"1.2.3+\xc3\xa9", "unexpected character '\xc3' while parsing build metadata"},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
  // Build metadata may keep leading zeros; pre-release numbers may not.
  EXPECT_TRUE(parse_semver("1.2.3+001").ok());
  EXPECT_TRUE(parse_semver("1.2.3-0a").ok());
}

}  // namespace
}  // namespace kinlume::update
