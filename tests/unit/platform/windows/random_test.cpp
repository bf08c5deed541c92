// Random bytes from each system source: filled, and different every time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>

#include "platform/random.hpp"
#include "platform/windows/random_sources.hpp"

namespace kinlume::platform {
namespace {

using Draw = std::function<bool(void*, std::size_t)>;

// 32 draws of 32 bytes: all different, and the bytes of one draw not all alike.
void expect_random(const Draw& draw) {
  std::set<std::array<std::uint8_t, 32>> seen;
  for (int i = 0; i < 32; ++i) {
    std::array<std::uint8_t, 32> bytes{};
    ASSERT_TRUE(draw(bytes.data(), bytes.size()));
    EXPECT_TRUE(seen.insert(bytes).second) << "a draw repeated";
    std::set<std::uint8_t> values(bytes.begin(), bytes.end());
    EXPECT_GT(values.size(), 8u);
  }
}

TEST(RandomBytesWindows, BothSourcesGiveChangingBytes) {
  expect_random(windows::bcrypt_random_bytes);
  if (windows::has_process_prng()) {
    expect_random(windows::process_prng_bytes);
  } else {
    // Wine 8: the source is missing, it says so, and random_bytes does without it.
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_FALSE(windows::process_prng_bytes(bytes.data(), bytes.size()));
  }
  expect_random([](void* out, std::size_t size) {
    random_bytes(out, size);
    return true;
  });
}

}  // namespace
}  // namespace kinlume::platform
