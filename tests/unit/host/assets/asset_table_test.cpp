// The generated table gives back every file byte for byte, and damaged bodies count as absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/assets/asset_table.hpp"

namespace kinlume::assets {
// Compares a table generated from a fixture directory with the files on disk, then gives a second
// table hand-damaged bodies and expects it to report them as missing. The first test goes through
// all of `fixture_assets`; the second borrows only its first entry, so the fixture needs at least
// one file with a stored body.
const AssetTable& fixture_assets();
}

namespace kinlume::assets {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetTable, GeneratorRoundTripsEveryFixtureFile) {
  const fs::path root = fs::path(KINLUME_FIXTURES_DIR) / "page";
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // A key is the path below `root` with a leading slash and forward slashes on every platform,
      // so `page/a/b.js` is expected as `/a/b.js`.
      expected.emplace_back("/" + fs::relative(entry.path(), root).generic_string(), read(entry.path()));
    }
  }
  // The directory walk has no fixed order; sorting puts the list in the key order that `all` must
  // return.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fixture_assets().all(), expected);
  for (const auto& [key, body] : expected) EXPECT_EQ(fixture_assets().lookup(key), body) << key;
  EXPECT_EQ(fixture_assets().lookup("/INDEX.HTML"), std::nullopt);
  EXPECT_EQ(fixture_assets().lookup("index.html"), std::nullopt);
}

TEST(AssetTable, DamagedBodiesCountAsAbsent) {
  const auto& good = fixture_assets().entries()[0];
  std::vector<unsigned char> truncated(good.data, good.data + good.size - 1);
  std::vector<unsigned char> trailing(good.data, good.data + good.size);
  trailing.push_back(0);
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  const AssetEntry entries[] = {
      {"/truncated", truncated.data(), truncated.size()},
      {"/trailing", trailing.data(), trailing.size()},
      {"/garbage", garbage, sizeof garbage},
      {"/empty", garbage, 0},
  };
  AssetTable table{entries};
  for (const auto& e : entries) EXPECT_EQ(table.lookup(e.key), std::nullopt) << e.key;
  EXPECT_TRUE(table.all().empty());
}

}  // namespace
}  // namespace kinlume::assets
