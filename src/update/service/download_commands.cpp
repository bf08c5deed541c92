#include "update/service/download_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/common/json_field.hpp"
#include "update/install/install.hpp"
#include "update/package/download.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"

namespace kinlume::update {
namespace {

using bridge::Rid;

// Runs on the context's pool; without one (some tests) right here. Nothing may escape a
// pool task, so an exception becomes the command's error.
void run_task(const UpdaterContext& context, const std::shared_ptr<bridge::Responder>& responder,
              std::function<void()> task) {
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
  const json& args = invocation.args();
  std::optional<HeaderList> headers;
  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    auto pairs = read_header_pairs(*it);
    if (!pairs) return bridge::invalid_args("headers", invocation.command(), pairs.error());
    headers = std::move(*pairs);
  }
  std::optional<std::uint64_t> timeout;
  if (auto it = args.find("timeout"); it != args.end() && !it->is_null()) {
    auto ms = read_milliseconds(*it);
    if (!ms) return bridge::invalid_args("timeout", invocation.command(), ms.error());
    timeout = *ms;
  }

  auto stored = invocation.resources()->get<PendingUpdate>(*rid);
  if (!stored) return std::move(stored).take_error();
  auto update = std::make_shared<PendingUpdate>(**stored);

  if (headers) {
    // Replaces the update's headers entirely; a name may repeat and every pair is sent.
    HeaderList replaced;
    for (auto& [name, value] : *headers) {
      if (auto added = append_header(replaced, std::move(name), std::move(value)); !added) {
        return std::move(added).take_error();
      }
    }
    update->headers = std::move(replaced);
  }
  if (timeout) {
    update->http.timeout = std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(std::min<std::uint64_t>(*timeout, INT64_MAX)));
  }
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
  run_task(*context, responder,
           [context, responder, resources, install, prepared = std::move(*prepared)] {
             const PendingUpdate& update = *prepared.update;
             auto bytes = download_package(update, prepared.events);
             if (!bytes) return responder->reject(bytes.error());
             // The package is checked before anything else happens to it; one that fails is
             // dropped here and never reaches the disk.
             auto verified = verify_package(std::move(*bytes), update.signature, update.pubkey);
             if (!verified) return responder->reject(verified.error());

             if (!install) {
               Rid rid = resources->add(std::make_shared<VerifiedPackage>(std::move(*verified)));
               return responder->resolve(rid);
             }
             auto environment = process_install_environment();
             if (!environment) return responder->reject(environment.error());
             auto installed = install_package(update, *verified, *context, *environment);
             if (!installed) return responder->reject(installed.error());
             responder->resolve(nullptr);
           });
}

}  // namespace

void handle_download(bridge::Invocation& invocation,
                     std::shared_ptr<const UpdaterContext> context) {
  download_command(invocation, std::move(context), /*install=*/false);
}

void handle_download_and_install(bridge::Invocation& invocation,
                                 std::shared_ptr<const UpdaterContext> context) {
  download_command(invocation, std::move(context), /*install=*/true);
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
             auto environment = process_install_environment();
             if (!environment) return responder->reject(environment.error());
             auto installed = install_package(*update, *package, *context, *environment);
             if (!installed) return responder->reject(installed.error());
             responder->resolve(nullptr);
           });
}

}  // namespace kinlume::update
