#include "update/service/install_command.hpp"

#include <utility>

#include "update/install/install.hpp"
#include "update/service/command_task.hpp"

namespace kinlume::update {
namespace {

using bridge::Rid;

Result<InstallEnvironment> environment_for(const UpdaterContext& context) {
  auto environment = process_install_environment();
  if (!environment) return environment;
  environment->launcher = context.launcher;
  environment->exit_process = context.exit_process;
  environment->os = context.identity.os;
  environment->find_program = context.find_program;
  environment->launch_then = context.launch_then;
  environment->executable_path = context.executable_path;
  return environment;
}

}  // namespace

void install_and_answer(const PendingUpdate& update, const VerifiedPackage& package,
                        const UpdaterContext& context, bridge::Responder& responder) {
  auto environment = environment_for(context);
  if (!environment) return responder.reject(environment.error());
  auto installed = install_package(update, package, *environment);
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

  run_task(*context, responder,
           [context, responder, update = std::move(*update), package = std::move(*package)] {
             PendingUpdate copy = *update;
             if (!copy.pre_exit) copy.pre_exit = context->pre_exit;
             install_and_answer(copy, *package, *context, *responder);
           });
}

}  // namespace kinlume::update
