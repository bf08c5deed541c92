/*
 * Routes the page's update commands and carries out the check itself. A command name is matched in
 * invoke; the check reads its options at once, then runs on the pool, where a found update is
 * stored in the page's resource table and described to the page under its handle. The download and
 * install commands go to their own handlers. Configuration and context are fixed when the service
 * is created and shared read-only with the tasks.
 */
#include "update/service/updater_service.hpp"

#include <exception>
#include <utility>

#include "update/common/json_field.hpp"
#include "update/service/download_commands.hpp"

namespace kinlume::update {

namespace {

constexpr std::string_view kCheck = "check";
constexpr std::string_view kDownload = "download";
constexpr std::string_view kDownloadAndInstall = "download_and_install";
constexpr std::string_view kInstall = "install";

void route_download_command(std::string_view command, bridge::Invocation& invocation,
                            std::shared_ptr<const UpdaterContext> context) {
  if (command == kDownload) {
    handle_download(invocation, std::move(context));
  } else if (command == kDownloadAndInstall) {
    handle_download_and_install(invocation, std::move(context));
  } else {
    // Whatever is neither download lands here, so this relies on invoke letting through only names
    // that handles accepts; a new command needs a branch here as well as an entry there.
    handle_install(invocation, std::move(context));
  }
}

}  // namespace

Error plugin_init_error(std::string_view service, std::string_view reason) {
  return fail("failed to initialize plugin `" + std::string(service) + "`: " + std::string(reason));
}

Result<std::shared_ptr<UpdaterService>> UpdaterService::create(std::string_view section_json,
                                                               UpdaterContext context) {
  auto config = read_updater_config(section_json);
  if (!config) return plugin_init_error(kUpdaterServiceName, config.error());
  // The constructor is private, which std::make_shared can't reach, hence the plain new.
  return std::shared_ptr<UpdaterService>(
      new UpdaterService(std::make_shared<const UpdaterConfig>(std::move(*config)),
                         std::make_shared<const UpdaterContext>(std::move(context))));
}

bool UpdaterService::handles(std::string_view command) const {
  return command == kCheck || command == kDownload || command == kDownloadAndInstall ||
         command == kInstall;
}

void UpdaterService::invoke(bridge::Invocation& invocation) {
  const std::string& command = invocation.command();
  if (command == kCheck) {
    check(invocation);
  } else if (handles(command)) {
    route_download_command(command, invocation, context_);
  } else {
    invocation.responder()->reject("Command " + command + " not found");
  }
}

Result<CheckOptions> read_check_options(const bridge::Invocation& invocation) {
  const std::string& command = invocation.command();
  const json& args = invocation.args();
  // With no object there is no single argument to blame, so the error names `headers`, the first
  // one read.
  if (!args.is_object())
    return bridge::invalid_args("headers", command, "expected an object of arguments");
  CheckOptions options;

  // An absent argument and an explicit null both leave the option at its default.
  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    auto headers = read_header_pairs(*it);
    if (!headers) return bridge::invalid_args("headers", command, headers.error());
    options.headers = std::move(*headers);
  }
  if (auto it = args.find("timeout"); it != args.end() && !it->is_null()) {
    auto ms = read_milliseconds(*it);
    if (!ms) return bridge::invalid_args("timeout", command, ms.error());
    options.timeout_ms = *ms;
  }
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
  // Each element is a pair starting with a string, which is what makes nlohmann::json build an
  // object here; an element of another shape would turn the whole value into an array.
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
  // Captures copies and shared pointers instead of `this`, so the check doesn't depend on the
  // service outliving the task.
  auto task = [config = config_, context = context_, resources = invocation.resources(), responder,
               options = std::move(*options)] {
    try {
      auto result = check_for_update(*config, *context, options);
      if (!result) {
        responder->reject(result.error());
      } else if (!result->has_value()) {
        // Null tells the page that the check succeeded and found no update to offer.
        responder->resolve(nullptr);
      } else {
        auto pending = std::make_shared<PendingUpdate>(std::move(**result));
        // Stored before answering, since the description carries the handle that add gives out.
        const bridge::Rid rid = resources->add(pending);
        responder->resolve(describe_update(rid, *pending));
      }
    } catch (const std::exception& e) {
      // Every command is answered, even after an unexpected failure.
      responder->reject(e.what());
    }
  };
  // Network work never runs on the main thread; only a context without a pool (a test
  // that wants the answer at once) runs the check in place.
  if (context_->pool) {
    context_->pool->submit(std::move(task));
  } else {
    task();
  }
}

}  // namespace kinlume::update
