#pragma once
// What the host does when the web view's renderer ends without being asked to (it
// crashed, or something killed it): the page is loaded again, and restores itself from
// local storage as at start. A renderer that keeps ending would turn that into a loop the
// user can only watch, so a few losses close together end the program instead, with a
// line that says why.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>

namespace kinlume {

// The losses that end the program: this many within the window below.
inline constexpr std::size_t kRendererLossLimit = 3;
inline constexpr std::chrono::seconds kRendererLossWindow{60};

// The line on stderr when the program gives up, in the words of the other fatal errors.
inline constexpr std::string_view kRendererLostMessage =
    "error while running Kinlume parent app: the page's renderer stopped 3 times within a "
    "minute; the program ends";

class RendererLosses {
 public:
  using Clock = std::chrono::steady_clock;

  // One more loss at `now`. True: load the page again; false: give up.
  bool reload_after_loss(Clock::time_point now);

  // The web view's renderer-gone callback: one more loss now, said in one line on stderr.
  // True: load the page again; false: kRendererLostMessage, and `give_up` is called.
  bool after_loss(const std::function<void()>& give_up);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace kinlume
