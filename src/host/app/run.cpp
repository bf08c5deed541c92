// The composition root: from process start to process end.
#include "host/app/run.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "host/app/app_context.hpp"
#include "host/assets/asset_resolver.hpp"
#include "host/config/app_config.hpp"
#include "host/config/webview_runtime.hpp"
#include "platform/platform.hpp"
#ifdef KINLUME_TEST_BUILD
#include "host/app/testing/test_driver.hpp"
#endif

namespace kinlume::app {
namespace {

constexpr int kFatalExit = 101;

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

int run(const std::vector<std::string>& args) {
  std::array<unsigned char, 16> key{};
  platform::random_bytes(key.data(), key.size());

  auto context = build_context_on_thread();
  if (!context) return fatal(context.error());

  // Only a fixed-runtime build points the web view at a runtime of its own; this build
  // leaves the variable exactly as the user set it.
  std::optional<std::string> exe_dir;
  if (auto exe = platform::executable_path()) {
    exe_dir = std::filesystem::path(*exe).parent_path().string();
  }
  if (auto folder = config::fixed_runtime_folder(config::kWebviewInstallMode, exe_dir, "runtime")) {
    ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder->c_str(), 1);
  }

  auto created = platform::Platform::create();
  if (!created) return fatal("error while running Kinlume parent app: " + created.error());
  std::unique_ptr<platform::Platform> platform = std::move(created).value();

  const assets::AssetTable& assets = *context->assets;
  const std::string origin(config::kAppOrigin);
  int setup_failure = 0;

  int code = platform->run([&] {
    auto data_dir = platform::app_data_dir(config::kIdentifier);
    if (!data_dir) {
      setup_failure = fatal("Failed to setup app: " + data_dir.error());
      return platform->quit(kFatalExit);
    }
    platform::WebViewSetup setup;
    setup.app_scheme = std::string(config::kAppScheme);
    setup.bridge_scheme = std::string(config::kBridgeScheme);
    setup.start_url = origin + std::string(config::kStartPath);
    setup.data_dir = *data_dir;
    setup.languages = platform::preferred_languages();
    setup.message_handler = "kinlume";
    setup.serve_app = [&assets, origin](const platform::SchemeRequest& request) {
      return assets::respond(assets, request.url, origin);
    };
    setup.serve_bridge = [](const platform::SchemeRequest&) {
      return platform::HttpResponse{404, {}, "not found"};
    };
    setup.on_message = [](std::string_view, std::string_view) {};
    auto window = platform->create_window(main_window_settings(), std::move(setup));
    if (!window) {
      setup_failure = fatal("Failed to setup app: " + window.error());
      return platform->quit(kFatalExit);
    }
#ifdef KINLUME_TEST_BUILD
    testing::start_driver(*platform, **window);
#endif
  });
  (void)args;
  return setup_failure != 0 ? setup_failure : code;
}

}  // namespace kinlume::app
