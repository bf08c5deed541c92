#include "update/service/updater_service.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "update/service/command_task.hpp"
#include "update/service/download_commands.hpp"
#include "update/service/install_command.hpp"
#include "update/service/transfer_args.hpp"

namespace kinlume::update {

namespace {

using json = nlohmann::json;

constexpr std::string_view kCheck = "check";
constexpr std::string_view kDownload = "download";
constexpr std::string_view kDownloadAndInstall = "download_and_install";
constexpr std::string_view kInstall = "install";
constexpr std::array kCommands{kCheck, kDownload, kDownloadAndInstall, kInstall};

}  // namespace

Error plugin_init_error(std::string_view service, std::string_view reason) {
  return fail("failed to initialize plugin `" + std::string(service) + "`: " + std::string(reason));
}

Result<std::shared_ptr<UpdaterService>> UpdaterService::create(std::string_view section_json,
                                                               UpdaterContext context) {
  auto config = read_updater_config(section_json);
  if (!config) return plugin_init_error(kUpdaterServiceName, config.error());
  return std::shared_ptr<UpdaterService>(
      new UpdaterService(std::make_shared<const UpdaterConfig>(std::move(*config)),
                         std::make_shared<const UpdaterContext>(std::move(context))));
}

bool UpdaterService::handles(std::string_view command) const {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

void UpdaterService::invoke(bridge::Invocation& invocation) {
  const std::string& command = invocation.command();
  if (command == kCheck) {
    check(invocation);
  } else if (command == kDownload) {
    handle_download(invocation, context_);
  } else if (command == kDownloadAndInstall) {
    handle_download_and_install(invocation, context_);
  } else if (command == kInstall) {
    handle_install(invocation, context_);
  } else {
    invocation.responder()->reject("Command " + command + " not found");
  }
}

Result<CheckOptions> read_check_options(const bridge::Invocation& invocation) {
  auto transfer = read_transfer_args(invocation);
  if (!transfer) return std::move(transfer).take_error();
  CheckOptions options;
  if (transfer->headers) options.headers = std::move(*transfer->headers);
  options.timeout = transfer->timeout;
  auto proxy = bridge::read_optional_arg<std::string>(invocation, "proxy");
  if (!proxy) return std::move(proxy).take_error();
  options.proxy = std::move(*proxy);
  auto target = bridge::read_optional_arg<std::string>(invocation, "target");
  if (!target) return std::move(target).take_error();
  options.target = std::move(*target);
  auto downgrades = bridge::read_optional_arg<bool>(invocation, "allowDowngrades");
  if (!downgrades) return std::move(downgrades).take_error();
  options.allow_downgrades = downgrades->value_or(false);
  return options;
}

nlohmann::json describe_update(bridge::Rid rid, const PendingUpdate& update) {
  return {
      {"rid", rid},
      {"currentVersion", update.current_version},
      {"version", update.version},
      {"date", update.date ? json(*update.date) : json(nullptr)},
      {"body", update.notes ? json(*update.notes) : json(nullptr)},
      {"rawJson", update.raw_json},
  };
}

void UpdaterService::check(bridge::Invocation& invocation) {
  auto responder = invocation.responder();
  auto options = read_check_options(invocation);
  if (!options) {
    responder->reject(options.error());
    return;
  }
  // Network work never runs on the main thread.
  run_task(*context_, responder,
           [config = config_, context = context_, resources = invocation.resources(), responder,
            options = std::move(*options)] {
             auto result = check_for_update(*config, *context, options);
             if (!result) {
               responder->reject(result.error());
             } else if (!result->has_value()) {
               responder->resolve(nullptr);
             } else {
               auto pending = std::make_shared<PendingUpdate>(std::move(**result));
               const bridge::Rid rid = resources->add(pending);
               responder->resolve(describe_update(rid, *pending));
             }
           });
}

}  // namespace kinlume::update
