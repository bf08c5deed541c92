#pragma once
// The commands that fetch and verify a pending update's package: `download` keeps it
// under a handle, `download_and_install` hands it on to install_command.hpp. Each reads its own
// arguments from the invocation (argument errors with the bridge's text), does its
// network and file work on context->pool, and answers exactly once through the
// invocation's responder (except an installation hand-over, which ends the process).
#include <memory>

#include "host/bridge/service.hpp"
#include "base/result.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

// The download of both commands: `update`'s package streams into an unnamed file in a
// fresh update folder (in the process's temporary folder) and through the signature check
// as it arrives; only a package that verifies comes out, and one that fails leaves neither
// a file nor (being empty) its folder. Runs on a pool task.
Result<std::shared_ptr<VerifiedPackage>> receive_package(
    const PendingUpdate& update, const std::shared_ptr<bridge::Channel>& events,
    const UpdaterContext& context);

void handle_download(bridge::Invocation& invocation, std::shared_ptr<const UpdaterContext> context);
void handle_download_and_install(bridge::Invocation& invocation,
                                 std::shared_ptr<const UpdaterContext> context);

}  // namespace kinlume::update
