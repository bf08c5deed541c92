// The composition root: from process start to process end.
#include "host/app/run.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include "host/app/app_context.hpp"
#include "host/assets/asset_resolver.hpp"
#include "host/bridge/bridge.hpp"
#include "host/config/app_config.hpp"
#include "host/config/webview_runtime.hpp"
#include "host/services/app.hpp"
#include "host/services/opener.hpp"
#include "host/services/path.hpp"
#include "host/services/process.hpp"
#include "host/services/webview.hpp"
#include "host/services/window.hpp"
#include "host/task_pool.hpp"
#include "platform/platform.hpp"
#include "update/check/build_identity.hpp"
#include "update/service/updater_service.hpp"
#ifdef KINLUME_TEST_BUILD
#include "host/app/testing/bench_hooks.hpp"
#include "host/app/testing/test_driver.hpp"
#endif

namespace kinlume::app {
namespace {

constexpr int kFatalExit = 101;
constexpr std::string_view kMainLabel = "main";

// Gives back the exit code so that a caller before the loop can return it directly, while the
// set-up callback stores it in `setup_failure` for after the loop.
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

// Work finished on the task pool may arrive after the loop has ended; from then on it
// has nowhere to go and is dropped.
class MainThread {
 public:
  explicit MainThread(platform::Platform& platform) : platform_(&platform) {}
  void post(std::function<void()> task) {
    // Held across the platform's post as well as the null check: once close() has returned, no
    // other thread can still be inside a post to the platform.
    std::lock_guard lock(mutex_);
    if (platform_ != nullptr) platform_->post(std::move(task));
  }
  void close() {
    std::lock_guard lock(mutex_);
    platform_ = nullptr;
  }

 private:
  std::mutex mutex_;
  platform::Platform* platform_;
};

}  // namespace

int run(const std::vector<std::string>& args) {
  // Filled before the bridge is built from it, so each run has a key of its own.
  bridge::Key key{};
  platform::random_bytes(key.data(), key.size());

  auto context = build_context_on_thread();
  if (!context) return fatal(context.error());

  // Only a fixed-runtime build points the web view at a runtime of its own; this build
  // leaves the variable exactly as the user set it.
  std::optional<std::string> exe_dir;
  // Without an executable path `exe_dir` stays empty, and the folder lookup below has to cope with
  // that.
  if (auto exe = platform::executable_path()) {
    exe_dir = std::filesystem::path(*exe).parent_path().string();
  }
  if (auto folder = config::fixed_runtime_folder(config::kWebviewInstallMode, exe_dir, "runtime")) {
    ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder->c_str(), 1);
  }

  auto created = platform::Platform::create(config::kIdentifier);
  if (!created) return fatal("error while running Kinlume parent app: " + created.error());
  // Declared before the exit sequence and the bridge, which refer to it; locals are destroyed in
  // reverse order, so it outlives both.
  std::unique_ptr<platform::Platform> platform = std::move(created).value();
  // Shared, because closures held by the bridge and the updater keep copies that pool threads may
  // still use after this function has returned.
  auto main_thread = std::make_shared<MainThread>(*platform);

  // Null until the window is created and again once the loop has ended. The lambdas below capture
  // the variable itself, not its value, so they follow both changes.
  platform::Window* main_window = nullptr;
  services::ExitSequence exit_sequence(
      {.quit_loop = [&platform](int code) { platform->quit(code); },
       .executable_path = platform::executable_path,
       .launch = platform::launch_detached},
      args);

  const std::string origin(config::kAppOrigin);
  bridge::Bridge bridge(
      key, origin,
      {.eval_in_page =
           [&main_window](std::string script) {
             // A script that arrives while there is no window is dropped, not kept for later.
             if (main_window != nullptr) main_window->evaluate_script(script);
           },
       .post_to_main = [main_thread](std::function<void()> task) { main_thread->post(std::move(task)); }});
  // Looks the pointer up at each call, since the services are built before the window exists; they
  // can get null.
  auto window_lookup = [&main_window] { return main_window; };
  bridge.add_service(std::make_shared<services::OpenerService>(services::desktop_launcher()));
  bridge.add_service(std::make_shared<services::ProcessService>(exit_sequence));
  bridge.add_service(std::make_shared<services::PathService>());
  bridge.add_service(std::make_shared<services::AppService>());
  bridge.add_service(std::make_shared<services::WindowService>(window_lookup));
  bridge.add_service(std::make_shared<services::WebviewService>(window_lookup));

  // Downloads may still run when the program ends; the pool lives as long as the process
  // (it is never destroyed) so that ending never waits for them.
  auto* pool = new TaskPool(4);

  const assets::AssetTable& assets = *context->assets;
  // Written inside the loop's callback and read after the loop; 0 means that set-up went through.
  int setup_failure = 0;

  // Capturing by reference works because run() blocks here until the loop ends, with all these
  // locals still alive.
  int code = platform->run([&] {
    auto data_dir = platform::app_data_dir(config::kIdentifier);
    if (!data_dir) {
      setup_failure = fatal("Failed to setup app: " + data_dir.error());
      // quit() only asks the loop to end; the return is what keeps the rest of the set-up from
      // running.
      return platform->quit(kFatalExit);
    }
    platform::WebViewSetup setup;
    setup.app_scheme = std::string(config::kAppScheme);
    setup.bridge_scheme = std::string(config::kBridgeScheme);
    setup.start_url = origin + std::string(config::kStartPath);
    setup.data_dir = *data_dir;
    setup.languages = platform::preferred_languages();
    setup.document_start_scripts = bridge.document_start_scripts();
    setup.message_handler = bridge.message_handler();
    setup.serve_app = [&assets, origin](const platform::SchemeRequest& request) {
      return assets::respond(assets, request.url, origin);
    };
    setup.serve_bridge = [&bridge](const platform::SchemeRequest& request) {
      return bridge.serve_follow_up(request);
    };
    // The label is fixed here by the host, while the sender's URL is passed on with each message
    // for the bridge to judge.
    setup.on_message = [&bridge](std::string_view text, std::string_view sender_url) {
      bridge.handle_message(text, sender_url, kMainLabel);
    };
    setup.on_drag = [&bridge](const platform::DragEvent& event) { bridge.emit_drag(event); };
#ifdef KINLUME_TEST_BUILD
    testing::add_bench_hooks(bridge, setup, [&main_window](std::string script) {
      if (main_window != nullptr) main_window->evaluate_script(script);
    });
#endif
    // Takes the set-up by move, so every handler has to be in place before this call.
    auto window = platform->create_window(main_window_settings(), std::move(setup));
    if (!window) {
      setup_failure = fatal("Failed to setup app: " + window.error());
      return platform->quit(kFatalExit);
    }
    // From here on scripts reach the page and the window services find their window.
    main_window = *window;

    // The start-up hook: the update service exists only once the main window does.
    update::UpdaterContext updater{
        .pool = pool,
        .identity = update::current_identity(),
        .app_name = std::string(config::kPackage.name),
        .args = args,
        .pre_exit = [&bridge] { bridge.clear_resources(); },
        .executable_path = platform::executable_path,
        .extra_ca_file = std::nullopt,
        .launcher = platform::launch_detached,
        // The hand-over to an installer ends the program through the loop, so the web
        // view can write out what the page saved.
        .exit_process = [main_thread, &platform](int exit_code) {
          // Goes through the gate because the hand-over may come from a pool thread: the quit runs
          // on the main thread, and a request after close() is dropped.
          main_thread->post([&platform, exit_code] { platform->quit(exit_code); });
        },
        .find_program = platform::find_program,
        .launch_then = platform::launch_detached_then,
    };
    // A copy of its own, so that a test build can replace the text before the update service reads
    // it.
    std::string section(config::updater_section_json());
#ifdef KINLUME_TEST_BUILD
    testing::adjust_updater(updater, section);
    testing::start_driver(*platform, *main_window);
#endif
    // Takes the context by move; changes to `updater` have to come before this line.
    auto service = update::UpdaterService::create(section, std::move(updater));
    if (!service) {
      setup_failure =
          fatal("Failed to setup app: error encountered during setup hook: " + service.error());
      return platform->quit(kFatalExit);
    }
    bridge.add_service(*service);
  });

  // Closed first, so that results from pool threads which are still running no longer reach the
  // platform. With the window pointer cleared next, a script sent while the resources are released
  // is dropped too.
  main_thread->close();
  main_window = nullptr;
  bridge.clear_resources();
  // A failed set-up skips the exit sequence. With no data directory, for example, fatal() stores
  // 101, the loop is told to quit, and 101 is returned here whatever `code` holds.
  if (setup_failure != 0) return setup_failure;
  // Runs while the bridge and the platform still exist; both are destroyed only after it has given
  // the exit code.
  return exit_sequence.finish(code);
}

}  // namespace kinlume::app
