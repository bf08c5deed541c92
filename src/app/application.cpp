#include "app/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>

#include "app/app_context.hpp"
#include "app/loop_gate.hpp"
#include "app/new_windows.hpp"
#include "host/assets/asset_resolver.hpp"
#include "host/bridge/bridge.hpp"
#include "app/renderer_losses.hpp"
#include "host/config/app_config.hpp"
#include "host/config/webview_runtime.hpp"
#include "host/services/app.hpp"
#include "host/services/opener.hpp"
#include "host/services/path.hpp"
#include "host/services/webview.hpp"
#include "host/services/window.hpp"
#include "base/task_pool.hpp"
#include "base/utf8_path.hpp"
#include "platform/path_style.hpp"
#include "platform/window.hpp"
#include "platform/process.hpp"
#include "platform/desktop.hpp"
#include "platform/random.hpp"
#include "update/check/build_identity.hpp"
#include "update/http/http_client.hpp"
#include "update/service/updater_service.hpp"

namespace kinlume::app {

namespace {

constexpr int kFatalExit = 101;
constexpr unsigned kPoolThreads = 4;

int fatal(const std::string& line) {
  std::cerr << line << std::endl;
  return kFatalExit;
}

platform::WindowSettings main_window_settings() {
  const auto& w = config::kMainWindow;
  platform::WindowSettings s;
  s.label = std::string(w.label);
  s.title = std::string(w.title);
  s.size = {w.width, w.height};
  s.min_size = {w.min_width, w.min_height};
  s.resizable = w.resizable;
  s.decorations = w.decorations;
  s.icon_width = config::kIconSize;
  s.icon_height = config::kIconSize;
  s.icon_rgba = config::window_icon_rgba().data();
  return s;
}

}  // namespace

Application::Application(std::vector<std::string> args, Hooks hooks)
    : args_(std::move(args)),
      hooks_(std::move(hooks)),
      exit_sequence_({// The process service calls this on the main thread, while the loop runs.
                      .quit_loop = [this](int code) { platform_->quit(code); },
                      .executable_path = [this]() -> Result<std::string> {
                        if (start_path_.empty()) return fail("the program's start path is unknown");
                        return start_path_;
                      },
                      .launch = platform::launch_detached},
                     args_) {}

Application::~Application() = default;

int Application::run() {
  int setup_failure = start();
  if (setup_failure != 0) return end(setup_failure, setup_failure);
  int loop_code = platform_->run([this, &setup_failure] {
    setup_failure = on_ready();
    if (setup_failure != 0) platform_->quit(setup_failure);
  });
  return end(loop_code, setup_failure);
}

int Application::start() {
  // Before any other thread exists (the context thread, GTK's and the pool's): libcurl's
  // and OpenSSL's global set-up is not thread-safe.
  update::HttpClient::init_library();

  bridge::Key key{};
  platform::random_bytes(key.data(), key.size());

  // Resolved now: once an update has replaced the file, the running executable's own
  // path names a deleted file, and a later change of folder would change a relative one.
  if (!args_.empty()) {
    if (auto path = platform::start_path(args_.front())) start_path_ = *path;
  }

  auto context = build_context_on_thread();
  if (!context) return fatal(context.error());
  assets_ = context->assets;

  // Only a fixed-runtime build points the web view at a runtime of its own; this build
  // leaves the variable exactly as the user set it.
  std::optional<std::string> exe_dir;
  if (auto exe = platform::executable_path()) {
    exe_dir = utf8_of(path_from_utf8(*exe).parent_path());
  }
  if (auto folder = config::fixed_runtime_folder(config::kWebviewInstallMode, exe_dir, "runtime")) {
    platform::set_environment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", *folder);
  }

  auto created = platform::Platform::create(config::kIdentifier);
  if (!created) return fatal("error while running Kinlume parent app: " + created.error());
  platform_ = std::move(created).value();
  gate_ = std::make_shared<LoopGate>(*platform_);
  platform_->on_ending([gate = gate_] { gate->begin_ending(); });

  bridge::BridgeOptions bridge_options;
  bridge_options.follow_up_origin = platform::web_origin(config::kBridgeOriginName);
  bridge_options.path_separator = std::string(services::path_separator(platform::path_style()));
  bridge_options.path_delimiter = std::string(services::path_delimiter(platform::path_style()));
  bridge_ = std::make_shared<bridge::Bridge>(
      key, platform::web_origin(config::kAppOriginName),
      bridge::BridgeHooks{
          .post_to_main =
              [gate = gate_](std::function<void()> task) { gate->post(std::move(task)); }},
      std::move(bridge_options));
  auto window_lookup = [gate = gate_] { return gate->window(); };
  opener_launcher_ = services::desktop_launcher();
  if (hooks_.wrap_launcher) hooks_.wrap_launcher(opener_launcher_);
  bridge_->add_service(std::make_shared<services::OpenerService>(opener_launcher_));
  bridge_->add_service(std::make_shared<services::ProcessService>(exit_sequence_));
  bridge_->add_service(std::make_shared<services::PathService>(platform::path_style()));
  bridge_->add_service(std::make_shared<services::AppService>());
  bridge_->add_service(std::make_shared<services::WindowService>(window_lookup));
  bridge_->add_service(std::make_shared<services::WebviewService>(window_lookup));

  pool_ = std::make_unique<TaskPool>(kPoolThreads);
  return 0;
}

int Application::on_ready() {
  auto data_dir = platform::app_data_dir(config::kIdentifier);
  if (!data_dir) return fatal("Failed to setup app: " + data_dir.error());

  const std::string origin = platform::web_origin(config::kAppOriginName);
  platform::WebViewSetup setup;
  setup.app_origin = origin;
  setup.bridge_origin = platform::web_origin(config::kBridgeOriginName);
  setup.start_url = origin + std::string(config::kStartPath);
  setup.data_dir = *data_dir;
  setup.languages = platform::preferred_languages();
  setup.document_start_scripts = bridge_->document_start_scripts();
  setup.message_handler = bridge_->message_handler();
  // The window and its callbacks are gone before the bridge is torn down (the platform
  // destroys its windows when the loop ends), so they may hold the bridge.
  setup.serve_app = [assets = assets_, origin](const platform::SchemeRequest& request) {
    return assets::respond(*assets, request.url, origin);
  };
  setup.serve_bridge = [bridge = bridge_](const platform::SchemeRequest& request) {
    return bridge->serve_follow_up(request);
  };
  setup.on_message = [bridge = bridge_](const platform::PageMessage& message,
                                        std::unique_ptr<platform::MessageReply> reply) {
    bridge->handle_message(message, std::move(reply));
  };
  setup.on_drag = [bridge = bridge_](const platform::DragEvent& event) {
    bridge->emit_drag(event);
  };
  setup.on_new_window = new_windows_outside(opener_launcher_);
  // A renderer that keeps ending ends the program, as other fatal errors do.
  setup.on_renderer_gone = [this] {
    return renderer_losses_.after_loss([this] { platform_->quit(kFatalExit); });
  };
  if (hooks_.adjust_web_view) hooks_.adjust_web_view(*bridge_, setup);
  auto window = platform_->create_window(main_window_settings(), std::move(setup));
  if (!window) return fatal("Failed to setup app: " + window.error());
  gate_->set_window(*window);

  // The start-up hook: the update service exists only once the main window does. What
  // it is given refers to nothing on a stack: shared owners, or the bridge by weak
  // reference (the pool is joined before the bridge goes, but the hook need not rely on it).
  update::UpdaterContext updater{
      .pool = pool_.get(),
      .identity = update::current_identity(),
      .app_name = std::string(config::kPackage.name),
      .args = args_,
      .pre_exit =
          [bridge = std::weak_ptr<bridge::Bridge>(bridge_)] {
            if (auto alive = bridge.lock()) alive->clear_resources();
          },
      // The path the program was started by, as the restart uses: once a package upgrade
      // has replaced the file, the running executable's own path names a deleted file.
      .executable_path = [path = start_path_]() -> Result<std::string> {
        if (path.empty()) return platform::executable_path();
        return path;
      },
      .extra_ca_file = std::nullopt,
      .limits = update::TransferLimits{},
      .stop = stop_transfers_,
      .launcher = platform::start_installer,
      // The hand-over to an installer ends the program through the loop, so the web
      // view can write out what the page saved, and the program ends in the usual order.
      .exit_process = [gate = gate_](int exit_code) { gate->quit(exit_code); },
      .hand_over = [gate = gate_](const std::function<void()>& start) {
        return gate->hand_over(start);
      },
      .debian_package = std::string(config::kDebianPackageName),
      .program_present =
          [](const std::string& path) {
            namespace fs = std::filesystem;
            std::error_code ec;
            const fs::file_status status = fs::status(path, ec);
            constexpr fs::perms kRunnable =
                fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
            return !ec && fs::is_regular_file(status) &&
                   (status.permissions() & kRunnable) != fs::perms::none;
          },
      .read_output = [](const platform::Command& command) {
        return platform::read_program_output(command, 64 * 1024);
      },
      .launch_then = platform::launch_detached_then,
  };
  std::string section(config::updater_section_json());
  if (hooks_.adjust_updater) hooks_.adjust_updater(updater, section);
  if (hooks_.on_window) window_hook_end_ = hooks_.on_window(*platform_, **window);
  auto service = update::UpdaterService::create(section, std::move(updater));
  if (!service) {
    return fatal("Failed to setup app: error encountered during setup hook: " + service.error());
  }
  bridge_->add_service(*service);
  return 0;
}

int Application::end(int loop_code, int setup_failure) {
  // The loop has ended, and with it the windows. Nothing reaches the main thread now.
  if (gate_) gate_->close();
  if (window_hook_end_) std::exchange(window_hook_end_, nullptr)();
  // 1. No new pool work; 2. cancel the transfers in flight; 3. join, bounded.
  bool joined = true;
  if (pool_) {
    pool_->close();
    stop_transfers_->store(true);
    joined = pool_->join_for(kPoolJoinLimit);
    // A thread still running uses the pool: it must outlive the process.
    if (!joined) (void)pool_.release();
  }
  // 4. The bridge: the exit clean-up, then the services and the bridge itself (anything a
  // stray task still holds lives on in shared owners).
  if (bridge_) {
    bridge_->clear_resources();
    bridge_.reset();
  }
  // 5. The platform.
  platform_.reset();
  // 6. The code; a restart starts the new copy first.
  const int code = setup_failure != 0 ? setup_failure : exit_sequence_.finish(loop_code);
  if (!joined) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace kinlume::app
