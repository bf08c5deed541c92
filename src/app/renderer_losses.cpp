#include "app/renderer_losses.hpp"

namespace kinlume {

bool RendererLosses::reload_after_loss(Clock::time_point now) {
  // Only the losses inside the window count; older ones are forgotten.
  while (!recent_.empty() && now - recent_.front() >= kRendererLossWindow) recent_.pop_front();
  recent_.push_back(now);
  return recent_.size() < kRendererLossLimit;
}

}  // namespace kinlume
