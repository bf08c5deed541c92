/*
 * Carries out the two download commands, which differ only in what follows verification: one
 * answers with a handle to the verified package, the other installs it at once. Arguments are read
 * on the calling thread, so a bad one is rejected before a task is queued. The transfer and the
 * verification then go through run_task, working on a private copy of the pending update. A
 * failure up to that point travels back as a Result and becomes the command's rejection.
 */
#include "update/service/download_commands.hpp"

#include <utility>

#include "update/install/install.hpp"
#include "update/install/update_folder.hpp"
#include "update/package/download.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/command_task.hpp"
#include "update/service/install_command.hpp"
#include "update/service/pending_update.hpp"
#include "update/service/transfer_args.hpp"

namespace kinlume::update {
namespace {

using bridge::Rid;

// Reads the arguments of both download commands and prepares this download's own copy
// of the pending update; the stored update is never changed.
struct PreparedDownload {
  std::shared_ptr<PendingUpdate> update;
  std::shared_ptr<bridge::Channel> events;
};

Result<PreparedDownload> prepare_download(bridge::Invocation& invocation) {
  auto rid = bridge::read_arg<Rid>(invocation, "rid");
  if (!rid) return std::move(rid).take_error();
  auto events = invocation.channel("onEvent");
  if (!events) return std::move(events).take_error();
  auto transfer = read_transfer_args(invocation);
  if (!transfer) return std::move(transfer).take_error();

  auto stored = invocation.resources()->get<PendingUpdate>(*rid);
  if (!stored) return std::move(stored).take_error();
  auto update = std::make_shared<PendingUpdate>(**stored);

  // Absent headers keep the update's own, while a list that is present but empty clears them. One
  // refused pair fails the whole command before the network is touched.
  if (transfer->headers) {
    // Replaces the update's headers entirely; a name may repeat and every pair is sent.
    HeaderList replaced;
    for (auto& [name, value] : *transfer->headers) {
      if (auto added = append_header(replaced, std::move(name), std::move(value)); !added) {
        return std::move(added).take_error();
      }
    }
    update->headers = std::move(replaced);
  }
  if (transfer->timeout) update->http.timeout = transfer->timeout;
  return PreparedDownload{std::move(update), std::move(*events)};
}

void download_command(bridge::Invocation& invocation, std::shared_ptr<const UpdaterContext> context,
                      bool install) {
  auto responder = invocation.responder();
  auto prepared = prepare_download(invocation);
  if (!prepared) {
    responder->reject(prepared.error());
    return;
  }
  auto resources = invocation.resources();
  // The task can outlive this call, so it holds shared pointers and the prepared arguments;
  // `invocation` is a reference and must stay out of the capture.
  run_task(*context, responder,
           [context, responder, resources, install, prepared = std::move(*prepared)] {
             const PendingUpdate& update = *prepared.update;
             auto verified = receive_package(update, prepared.events, *context);
             if (!verified) return responder->reject(verified.error());
             // The handle keeps the open file; it is named only by an installation.
             if (!install) return responder->resolve(resources->add(*verified));
             // No handle is stored on this path: the local pointer keeps the package alive during
             // the call.
             install_and_answer(update, **verified, *context, *responder);
           });
}

}  // namespace

// From PackageReceiver::create on, the receiver owns the folder, so an early return drops the
// unnamed file and removes the folder if it is empty.
Result<std::shared_ptr<VerifiedPackage>> receive_package(
    const PendingUpdate& update, const std::shared_ptr<bridge::Channel>& events,
    const UpdaterContext& context) {
  auto environment = process_install_environment();
  if (!environment) return std::move(environment).take_error();
  auto folder = create_update_folder(environment->temp_dir, context.app_name, update.version);
  if (!folder) return std::move(folder).take_error();
  auto receiver = PackageReceiver::create(std::move(*folder), update.signature, update.pubkey);
  if (!receiver) return std::move(receiver).take_error();
  auto downloaded = download_package(
      update, events, [&](std::span<const std::uint8_t> piece) { return receiver->write(piece); });
  if (!downloaded) return std::move(downloaded).take_error();
  // Reached only after a complete transfer. Moving the receiver in lets verify pass file and
  // folder on to the package, or drop both on failure.
  return VerifiedPackage::verify(std::move(*receiver));
}

void handle_download(bridge::Invocation& invocation,
                     std::shared_ptr<const UpdaterContext> context) {
  download_command(invocation, std::move(context), /*install=*/false);
}

void handle_download_and_install(bridge::Invocation& invocation,
                                 std::shared_ptr<const UpdaterContext> context) {
  download_command(invocation, std::move(context), /*install=*/true);
}

}  // namespace kinlume::update
