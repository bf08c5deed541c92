#pragma once
// Where an updater command does its network and file work: on the context's pool, or
// right here for a context without one (a test that wants the answer at once). Nothing
// may escape a pool task, so an exception becomes the command's error.
#include <functional>
#include <memory>

#include "host/bridge/service.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

void run_task(const UpdaterContext& context, const std::shared_ptr<bridge::Responder>& responder,
              std::function<void()> task);

}  // namespace kinlume::update
