/*
 * Points an AppContext at the page asset table, rejecting an empty one, and passes the outcome
 * from worker to caller through a Job on the caller's stack.
 */
#include "app/app_context.hpp"

#include <pthread.h>

namespace kinlume::app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct Job {
  // Stays empty until the worker stores an outcome, success or failure.
  std::optional<Result<AppContext>> result;
};

Result<AppContext> build_context() {
  AppContext context;
  context.assets = &assets::page_assets();
  if (context.assets->entries().empty()) {
    return fail("the generated application context has no page assets");
  }
  return context;
}

}  // namespace

Result<AppContext> build_context_on_thread() {
  Job job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Job*>(data)->result.emplace(build_context());
        return nullptr;
      },
      &job);
  // Destroyed before the check so that a failed creation releases it too.
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with 8MiB stack");
  // The worker writes into this frame's job, so the join must precede reading it or returning.
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    return fail("the generated application context failed during its creation: " +
                (job.result ? job.result->error() : std::string("no result")));
  }
  return std::move(*job.result).value();
}

}  // namespace kinlume::app
