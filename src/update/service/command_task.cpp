/*
 * Runs a command's task on the pool or inline, turning whatever it throws into a rejection.
 */
#include "update/service/command_task.hpp"

#include <exception>
#include <utility>

namespace kinlume::update {

void run_task(const UpdaterContext& context, const std::shared_ptr<bridge::Responder>& responder,
              std::function<void()> task) {
  // Owns its responder and task, since the caller may return before the pool runs it.
  auto guarded = [responder, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      responder->reject(e.what());
    } catch (...) {
      responder->reject("unexpected failure in the updater");
    }
  };
  if (context.pool) {
    context.pool->submit(std::move(guarded));
  } else {
    guarded();
  }
}

}  // namespace kinlume::update
