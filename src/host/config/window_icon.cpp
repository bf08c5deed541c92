// The default window icon: a light shield on a rounded green tile, drawn at compile time
// so the pixels live in the executable like the rest of the configuration.
#include "host/config/app_config.hpp"

namespace kinlume::config {
namespace {

constexpr bool inside_tile(int x, int y) {
  constexpr int r = 12, lo = 2, hi = 61;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  int cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
  int cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

constexpr bool inside_shield(int x, int y) {
  // Straight sides down to y 36, then narrowing to a point at the bottom.
  if (y < 13 || y > 53) return false;
  int half = y < 36 ? 17 : 53 - y;
  return x >= 32 - half && x < 32 + half;
}

// Squared distance from (x, y) to the segment (ax, ay)-(bx, by), scaled to integers.
constexpr bool near_segment(int x, int y, int ax, int ay, int bx, int by) {
  long dx = bx - ax, dy = by - ay, px = x - ax, py = y - ay;
  long len2 = dx * dx + dy * dy;
  long t = px * dx + py * dy;
  if (t < 0) t = 0;
  if (t > len2) t = len2;
  long qx = px * len2 - t * dx, qy = py * len2 - t * dy;
  return qx * qx + qy * qy <= 4 * len2 * len2;  // within 2 px
}

constexpr bool on_check(int x, int y) {
  return near_segment(x, y, 23, 31, 29, 37) || near_segment(x, y, 29, 37, 41, 24);
}

constexpr auto draw() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> px{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      auto* p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      if (!inside_tile(x, y)) continue;
      bool light = inside_shield(x, y) && !on_check(x, y);
      p[0] = light ? 0xef : 0x24;
      p[1] = light ? 0xfa : 0x5f;
      p[2] = light ? 0xf4 : 0x46;
      p[3] = 0xff;
    }
  }
  return px;
}

constexpr auto kIcon = draw();

}  // namespace

const std::array<std::uint8_t, kIconSize * kIconSize * 4>& window_icon_rgba() { return kIcon; }

}  // namespace kinlume::config
