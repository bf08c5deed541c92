/*
 * Turns two handles from the page into an installation and one answer. Arguments and handles are
 * checked while the command is being invoked, so a missing argument or an unknown handle is
 * rejected before any task is started; the installation itself then goes through run_task, with
 * install_and_answer settling the same responder.
 */
#include "update/service/install_command.hpp"

#include <utility>

#include "update/install/install.hpp"
#include "update/service/command_task.hpp"

namespace kinlume::update {
using bridge::Rid;

void install_and_answer(const PendingUpdate& update, VerifiedPackage& package,
                        const UpdaterContext& context, bridge::Responder& responder) {
  auto environment = process_install_environment();
  if (!environment) return responder.reject(environment.error());
  auto installed = install_package(update, package, context, *environment);
  if (!installed) return responder.reject(installed.error());
  responder.resolve(nullptr);
}

// Installs a package that an earlier download verified; the handles stay in the table
// whatever happens, so a failed installation can be tried again.
void handle_install(bridge::Invocation& invocation, std::shared_ptr<const UpdaterContext> context) {
  auto responder = invocation.responder();
  auto update_rid = bridge::read_arg<Rid>(invocation, "updateRid");
  if (!update_rid) return responder->reject(update_rid.error());
  auto bytes_rid = bridge::read_arg<Rid>(invocation, "bytesRid");
  if (!bytes_rid) return responder->reject(bytes_rid.error());
  auto resources = invocation.resources();
  auto update = resources->get<PendingUpdate>(*update_rid);
  if (!update) return responder->reject(update.error());
  auto package = resources->get<VerifiedPackage>(*bytes_rid);
  if (!package) return responder->reject(package.error());

  // The task holds its own pointers to the update and the package, so closing either handle while
  // the installation runs leaves both alive until the task is done.
  run_task(*context, responder,
           [context, responder, update = std::move(*update), package = std::move(*package)] {
             install_and_answer(*update, *package, *context, *responder);
           });
}

}  // namespace kinlume::update
