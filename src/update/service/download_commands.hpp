#pragma once
// The commands that fetch, verify and install a pending update. The updater service
// routes `download`, `download_and_install` and `install` here. Each reads its own
// arguments from the invocation (argument errors with the bridge's text), does its
// network and file work on context->pool, and answers exactly once through the
// invocation's responder (except an installation hand-over, which ends the process).
#include <memory>

#include "host/bridge/service.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

void handle_download(bridge::Invocation& invocation, std::shared_ptr<const UpdaterContext> context);
void handle_download_and_install(bridge::Invocation& invocation,
                                 std::shared_ptr<const UpdaterContext> context);
void handle_install(bridge::Invocation& invocation, std::shared_ptr<const UpdaterContext> context);

}  // namespace kinlume::update
