#pragma once
// service/: the bridge glue: the "updater" service, its command routing, its context.
// The bridge service "updater": `check` here; `download` and `download_and_install` are
// routed to download_commands.hpp, `install` to install_command.hpp. The start-up hook builds it
// from the configuration section "updater" and registers it on the running application.
#include <memory>
#include <string_view>

#include "host/bridge/resource_table.hpp"
#include "host/bridge/service.hpp"
#include "base/result.hpp"
#include "update/check/update_check.hpp"
#include "update/check/updater_config.hpp"
#include "update/service/pending_update.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

inline constexpr std::string_view kUpdaterServiceName = "updater";

class UpdaterService final : public bridge::Service {
 public:
  // Reads the section; a section the service can't use is refused with
  // "failed to initialize plugin `updater`: {reason}" (start-up then fails).
  static Result<std::shared_ptr<UpdaterService>> create(std::string_view section_json,
                                                        UpdaterContext context);

  std::string_view name() const override { return kUpdaterServiceName; }
  bool handles(std::string_view command) const override;
  void invoke(bridge::Invocation& invocation) override;

  const UpdaterConfig& config() const { return *config_; }
  std::shared_ptr<const UpdaterContext> context() const { return context_; }

 private:
  UpdaterService(std::shared_ptr<const UpdaterConfig> config,
                 std::shared_ptr<const UpdaterContext> context)
      : config_(std::move(config)), context_(std::move(context)) {}

  void check(bridge::Invocation& invocation);

  std::shared_ptr<const UpdaterConfig> config_;
  std::shared_ptr<const UpdaterContext> context_;
};

// "failed to initialize plugin `{service}`: {reason}"
Error plugin_init_error(std::string_view service, std::string_view reason);

// The check's arguments with the bridge's argument errors ("invalid args `timeout` for
// command `check`: ...").
Result<CheckOptions> read_check_options(const bridge::Invocation& invocation);

// The update description the page receives for a stored pending update.
nlohmann::json describe_update(bridge::Rid rid, const PendingUpdate& update);

}  // namespace kinlume::update
