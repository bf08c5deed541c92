#include "app/renderer_losses.hpp"

#include <iostream>

namespace kinlume {

bool RendererLosses::reload_after_loss(Clock::time_point now) {
  // Only the losses inside the window count; older ones are forgotten.
  while (!recent_.empty() && now - recent_.front() >= kRendererLossWindow) recent_.pop_front();
  recent_.push_back(now);
  return recent_.size() < kRendererLossLimit;
}

bool RendererLosses::after_loss(const std::function<void()>& give_up) {
  // The page restores itself from local storage when loaded again.
  if (reload_after_loss(Clock::now())) {
    std::cerr << "kinlume: the page's renderer stopped; loading the page again" << std::endl;
    return true;
  }
  std::cerr << kRendererLostMessage << std::endl;
  give_up();
  return false;
}

}  // namespace kinlume
