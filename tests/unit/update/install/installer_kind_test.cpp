/*
 * Feeds short byte strings to recognise_installer and checks which installer kind it reports, or
 * that it refuses them. The signatures in the first table give the same answer for both systems,
 * while a Debian package is accepted for linux and refused for windows. Both tests go through
 * expect_kind, which also pins the error text of a refusal.
 */
#include "update/install/installer_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unit/update/test_files.hpp"

namespace kinlume::update {
namespace {

// `kind` empty: refused with the format error.
void expect_kind(const std::string& text, std::string_view os, std::optional<InstallerKind> kind) {
  SCOPED_TRACE(std::string(os));
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto result = recognise_installer(bytes, os);
  if (kind) {
    // The value may be read only after this check. A failure leaves just this helper, so the
    // caller still goes on to its next system and case.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, *kind);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "invalid updater binary format");
  }
}

TEST(InstallerKind, RecognisedFromFirstBytes) {
  using K = InstallerKind;
  struct Case {
    std::string bytes;
    std::optional<InstallerKind> kind;  // empty: refused
  };
  // A length is passed wherever the bytes include a zero, which would otherwise end the string
  // early: with 5, all of MZ\x90\x00\x03 is kept. The zeros in PK00PK are the digit characters.
  // Behind that prefix PK\x03\x04 is accepted, but PK\x05\x06 is not, although it is at the very
  // start.
  const std::vector<Case> cases = {
      {std::string("MZ"), K::Nsis},
      {std::string("MZ\x90\x00\x03", 5), K::Nsis},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), K::Msi},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10), K::Msi},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A"), std::nullopt},  // magic cut short
      {std::string("PK\x03\x04"), K::Zip},
      {std::string("PK\x05\x06\x00\x00", 6), K::Zip},
      {std::string("PK\x07\x08"), K::Zip},
      {std::string("PK00PK\x03\x04"), K::Zip},
      {std::string("PK00PK\x03"), std::nullopt},
      {std::string("PK00PK\x05\x06"), std::nullopt},
      {std::string("PK\x03"), std::nullopt},
      {std::string("PK\x01\x02"), std::nullopt},
      {std::string("PKMZ"), std::nullopt},
      {std::string("M"), std::nullopt},
      {std::string("Z"), std::nullopt},
      {std::string(""), std::nullopt},
      {std::string("mz"), std::nullopt},
      {std::string("#!/bin/sh\n"), std::nullopt},
  };
  for (const Case& c : cases) {
    // Prints unprintable bytes as escapes, so the cases can be told apart in the output.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // The Windows kinds are the same for both systems.
    expect_kind(c.bytes, "windows", c.kind);
    expect_kind(c.bytes, "linux", c.kind);
  }
}

TEST(InstallerKind, DebianPackagesOnlyForLinuxBuilds) {
  using K = InstallerKind;
  using testing::ar_member_header;
  const std::string magic = "!<arch>\n";
  const testing::Bytes package = testing::debian_package();
  const std::string deb(package.begin(), package.end());
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<InstallerKind> linux_kind;  // empty: refused; Windows builds refuse all
  };
  // An ar member header has 60 bytes and ends in two fixed ones. Cutting at magic.size() + 59
  // leaves it one byte short. "header not closed" keeps 58 bytes and adds two spaces, so the
  // length is right and only the ending is wrong. The name has to match as a whole, with one
  // closing slash allowed, and must belong to the first member.
  const std::vector<Case> cases = {
      {"package", deb + ar_member_header("control.tar.xz"), K::Deb},
      {"header only", magic + ar_member_header("debian-binary"), K::Deb},
      {"GNU ar name", magic + ar_member_header("debian-binary/"), K::Deb},
      {"other first member", magic + ar_member_header("control.tar.xz") + "xxxx", std::nullopt},
      {"debian-binary second",
       magic + ar_member_header("_gpgorigin") + "xxxx" + ar_member_header("debian-binary"),
       std::nullopt},
      {"name with a suffix", magic + ar_member_header("debian-binary2"), std::nullopt},
      {"name with a prefix", magic + ar_member_header("xdebian-binary"), std::nullopt},
      {"slash then text", magic + ar_member_header("debian-binary/x"), std::nullopt},
      {"header cut short", deb.substr(0, magic.size() + 59), std::nullopt},
      {"name only", magic + "debian-binary   ", std::nullopt},
      {"magic only", magic, std::nullopt},
      {"magic cut short", "!<arch>", std::nullopt},
      {"header not closed", magic + ar_member_header("debian-binary").substr(0, 58) + "  ",
       std::nullopt},
      {"thin archive", "!<thin>\n" + ar_member_header("debian-binary"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_kind(c.bytes, "linux", c.linux_kind);
    expect_kind(c.bytes, "windows", std::nullopt);
  }
}

}  // namespace
}  // namespace kinlume::update
