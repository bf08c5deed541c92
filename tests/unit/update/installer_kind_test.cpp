/*
 * Feeds the first bytes of possible packages to recognise_installer and checks which kind it
 * answers. Accepted and refused starts share one table, and a row without a kind must fail with
 * one fixed error text, so a new case needs only a row.
 */
#include "update/install/installer_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kinlume::update {
namespace {

TEST(InstallerKind, RecognisedFromFirstBytes) {
  using K = InstallerKind;
  struct Case {
    std::string bytes;
    std::optional<InstallerKind> kind;  // empty: refused
  };
  // Rows holding a zero byte give their length, because a std::string built from a bare literal
  // ends at the first NUL: without the 5, the second row would test three bytes.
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
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto result = recognise_installer(bytes);
    if (c.kind) {
      // ASSERT, not EXPECT, since the next line dereferences the result.
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.kind);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "invalid updater binary format");
    }
  }
}

}  // namespace
}  // namespace kinlume::update
