#pragma once
// The command `install`: hands a package that an earlier `download` verified to its
// installer. `download_and_install` ends the same way once its package is verified.
#include <memory>

#include "host/bridge/service.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

void handle_install(bridge::Invocation& invocation, std::shared_ptr<const UpdaterContext> context);

// Installs `package` for `update` and answers: an error, or null if the hand-over
// returns at all (it normally ends the process). Runs on a pool task.
void install_and_answer(const PendingUpdate& update, VerifiedPackage& package,
                        const UpdaterContext& context, bridge::Responder& responder);

}  // namespace kinlume::update
