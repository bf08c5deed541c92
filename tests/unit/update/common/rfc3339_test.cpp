#include "update/common/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinlume::update {
namespace {

TEST(Rfc3339, ReadsAndWritesWithTheOffsetKept) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00+02:00"},
      {"2024-05-01T10:00:00.500Z", "2024-05-01T10:00:00.5Z"},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.123456789-05:30", "2024-05-01T10:00:00.123456789-05:30"},
      {"2024-05-01T10:00:00.1234567891Z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59+23:59", "9999-12-31T23:59:59+23:59"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z"},
      {"2017-01-01T00:59:60+01:00", "2017-01-01T00:59:59.999999999+01:00"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error();
    auto text = format_rfc3339(*t);
    ASSERT_TRUE(text.ok()) << c.in;
    EXPECT_EQ(*text, c.out) << c.in;
  }
}

TEST(Rfc3339, RefusesWhatIsNotAnRfc3339DateTime) {
  struct Case {
    std::string in;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "the 'year' component could not be parsed"},
      {"2024-05-01", "a character literal was expected after the 'day' component"},
      {"2024-05-01 10:00:00Z", "a character literal was expected after the 'day' component"},
      {"2024-05-01T10:00:00", "the 'offset hour' component could not be parsed"},
      {"2024-5-01T10:00:00Z", "the 'month' component could not be parsed"},
      {"24-05-01T10:00:00Z", "the 'year' component could not be parsed"},
      {"2024/05/01T10:00:00Z", "a character literal was expected after the 'year' component"},
      {"2024-13-01T10:00:00Z", "the 'month' component is out of range"},
      {"2024-00-01T10:00:00Z", "the 'month' component is out of range"},
      {"2023-02-29T10:00:00Z", "the 'day' component is out of range"},
      {"2024-04-31T10:00:00Z", "the 'day' component is out of range"},
      {"2024-05-01T24:00:00Z", "the 'hour' component is out of range"},
      {"2024-05-01T10:60:00Z", "the 'minute' component is out of range"},
      {"2024-05-01T10:00:61Z", "the 'second' component is out of range"},
      {"2024-05-01T10:00:60Z", "the 'second' component is out of range"},
      {"2024-05-01T10:00:00.Z", "the 'subsecond' component could not be parsed"},
      {"2024-05-01T10:00:00+2:00", "the 'offset hour' component could not be parsed"},
      {"2024-05-01T10:00:00+0200",
       "a character literal was expected after the 'offset hour' component"},
      {"2024-05-01T10:00:00+24:00", "the 'offset hour' component is out of range"},
      {"2024-05-01T10:00:00+02:60", "the 'offset minute' component is out of range"},
      {"2024-05-01T10:00:00Zjunk", "unexpected trailing characters; the end of input was expected"},
      {"2024-05-01T10:00:00+02:00:30",
       "unexpected trailing characters; the end of input was expected"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    ASSERT_FALSE(t.ok()) << c.in;
    EXPECT_EQ(t.error(), c.error) << c.in;
  }
}

TEST(Rfc3339, FormatFailsForWhatRfc3339CannotExpress) {
  DateTime ok;  // 1970-01-01T00:00:00Z
  struct Case {
    const char* name;
    DateTime time;
  };
  auto with = [&](auto edit) {
    DateTime t = ok;
    edit(t);
    return t;
  };
  const std::vector<Case> cases = {
      {"year after 9999", with([](DateTime& t) { t.year = 10000; })},
      {"negative year", with([](DateTime& t) { t.year = -1; })},
      {"offset with seconds", with([](DateTime& t) { t.offset_seconds = 3600 + 30; })},
      {"negative offset with seconds", with([](DateTime& t) { t.offset_seconds = -59; })},
      {"offset of a day", with([](DateTime& t) { t.offset_seconds = 24 * 3600; })},
  };
  for (const auto& c : cases) {
    auto text = format_rfc3339(c.time);
    ASSERT_FALSE(text.ok()) << c.name;
    EXPECT_EQ(text.error(), "Failed to format date") << c.name;
  }
  auto fine = format_rfc3339(with([](DateTime& t) {
    t.year = 9999;
    t.offset_seconds = -(23 * 3600 + 59 * 60);
  }));
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(*fine, "9999-01-01T00:00:00-23:59");
}

}  // namespace
}  // namespace kinlume::update
