// kinlume-update-driver: the update service run exactly as the console page runs it, for
// end-to-end tests of the self-update without a window. It asks `check`, then sends
// `download_and_install` with a progress channel, as the page does at start-up; the
// service is configured by the test host's environment (updater_test_settings.hpp).
//
// Output: every channel message as one JSON line on stdout; on failure the error text as
// the last line and exit code 1. After a hand-over the program ends as the host does,
// with code 0, and its own arguments are the relaunch arguments the installer receives.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/app/updater_test_settings.hpp"
#include "host/bridge/resource_table.hpp"
#include "host/bridge/service.hpp"
#include "host/config/app_config.hpp"
#include "base/task_pool.hpp"
#include "platform/process.hpp"
#include "update/check/build_identity.hpp"
#include "update/service/updater_context.hpp"
#include "update/service/updater_service.hpp"

namespace {

using nlohmann::json;
using namespace kinlume;

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Lines from the pool's threads and the main thread never interleave.
std::mutex output_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << '\n' << std::flush;
}

[[noreturn]] void end(int code) {
  {
    std::lock_guard lock(output_mutex);
    std::cout.flush();
    std::fflush(nullptr);
  }
  std::_Exit(code);
}

// The page's channel: each message as the page would receive it, one line each.
class PrintingChannel final : public bridge::Channel {
 public:
  void send(json message) override { print_line(message.dump()); }
};

class WaitingResponder final : public bridge::Responder {
 public:
  void resolve(json value) override { settle(true, std::move(value)); }
  void reject(std::string message) override { settle(false, std::move(message)); }

  // (resolved?, the value or the error text)
  std::pair<bool, json> wait() { return answer_.get_future().get(); }

 private:
  void settle(bool resolved, json value) {
    // Only the first answer counts, as on the bridge.
    if (!answered_.exchange(true)) answer_.set_value({resolved, std::move(value)});
  }

  std::atomic<bool> answered_{false};
  std::promise<std::pair<bool, json>> answer_;
};

class DriverInvocation final : public bridge::Invocation {
 public:
  DriverInvocation(std::string command, json args, std::shared_ptr<bridge::ResourceTable> table)
      : command_(std::move(command)), args_(std::move(args)), table_(std::move(table)) {}

  const std::string& command() const override { return command_; }
  const json& args() const override { return args_; }
  std::shared_ptr<bridge::Responder> responder() const override { return responder_; }
  std::shared_ptr<bridge::ResourceTable> resources() const override { return table_; }
  Result<std::shared_ptr<bridge::Channel>> channel(std::string_view key) override {
    auto it = args_.find(std::string(key));
    if (it == args_.end() || !it->is_string() ||
        !it->get<std::string>().starts_with(kChannelPrefix)) {
      return bridge::invalid_args(key, command_, "expected a channel");
    }
    return std::shared_ptr<bridge::Channel>(std::make_shared<PrintingChannel>());
  }

  std::pair<bool, json> wait() { return responder_->wait(); }

 private:
  std::string command_;
  json args_;
  std::shared_ptr<bridge::ResourceTable> table_;
  std::shared_ptr<WaitingResponder> responder_ = std::make_shared<WaitingResponder>();
};

[[noreturn]] void fail_with(const std::string& text) {
  print_line(text);
  end(1);
}

}  // namespace

int main(int argc, char** argv) {
  TaskPool pool(2);
  auto table = std::make_shared<bridge::ResourceTable>();
  update::UpdaterContext context{
      .pool = &pool,
      .identity = update::current_identity(),
      .app_name = std::string(config::kPackage.name),
      .args = platform::program_arguments(argc, argv),
      .pre_exit = [table] { table->clear(); },
      .executable_path = [] { return platform::executable_path(); },
      .extra_ca_file = std::nullopt,
      .limits = update::TransferLimits{},
      .stop = std::make_shared<std::atomic<bool>>(false),
      .launcher = platform::start_installer,
      .exit_process = [](int code) { end(code); },
      // Nothing else ends this program while a command runs.
      .hand_over = {},
      // Debian packages are handed to the system's installer only by the real host.
      .debian_package = {},
      .program_present = {},
      .read_output = {},
      .launch_then = {},
  };
  std::string section(config::updater_section_json());
  app::testing::apply_updater_test_settings(context, section);
  auto service = update::UpdaterService::create(section, std::move(context));
  if (!service) fail_with(service.error());

  DriverInvocation check("check", json::object(), table);
  (*service)->invoke(check);
  auto [found, update] = check.wait();
  if (!found) fail_with(update.get<std::string>());
  if (update.is_null()) fail_with("the check found no update");
  std::cerr << "update-driver: found " << update.dump() << std::endl;

  DriverInvocation install("download_and_install",
                           {{"onEvent", std::string(kChannelPrefix) + "1"}, {"rid", update["rid"]}},
                           table);
  (*service)->invoke(install);
  // A hand-over ends the process inside the command; an answer means it did not happen.
  auto [resolved, answer] = install.wait();
  if (!resolved) fail_with(answer.get<std::string>());
  fail_with("download_and_install answered " + answer.dump() + " without handing over");
}
