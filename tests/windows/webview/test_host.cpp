// The window layer of the Windows host under test: the platform, the main window with its
// web view, the page's asset table and the bridge with the app service, assembled as the
// program assembles them, and ending as it ends (101 and "Failed to setup app: ..." when
// the window cannot be made). It stands in for kinlume.exe while the rest of the Windows
// host is not built. The web view's data folder is the first argument.
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "host/assets/asset_resolver.hpp"
#include "host/assets/asset_table.hpp"
#include "host/bridge/bridge.hpp"
#include "host/config/app_config.hpp"
#include "host/services/app.hpp"
#include "platform/platform.hpp"

using namespace kinlume;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kinlume_window_test_host <data folder>\n";
    return 2;
  }
  auto created = platform::Platform::create(config::kIdentifier);
  if (!created) {
    std::cerr << "error while running Kinlume parent app: " << created.error() << std::endl;
    return 101;
  }
  auto platform = std::move(created).value();
  bridge::Key key{};
  std::random_device random;
  for (auto& byte : key) byte = static_cast<std::uint8_t>(random());

  const std::string origin = platform::web_origin(config::kAppOriginName);
  bridge::BridgeOptions options;
  options.follow_up_origin = platform::web_origin(config::kBridgeOriginName);
  auto bridge = std::make_shared<bridge::Bridge>(
      key, origin,
      bridge::BridgeHooks{[&platform](std::function<void()> task) { platform->post(std::move(task)); }},
      options);
  bridge->add_service(std::make_shared<services::AppService>());

  int setup_failure = 0;
  const int code = platform->run([&] {
    const auto& w = config::kMainWindow;
    platform::WindowSettings settings;
    settings.label = std::string(w.label);
    settings.title = std::string(w.title);
    settings.size = {w.width, w.height};
    settings.min_size = {w.min_width, w.min_height};
    settings.icon_width = config::kIconSize;
    settings.icon_height = config::kIconSize;
    settings.icon_rgba = config::window_icon_rgba().data();
    platform::WebViewSetup setup;
    setup.app_origin = origin;
    setup.bridge_origin = options.follow_up_origin;
    setup.start_url = origin + std::string(config::kStartPath);
    setup.data_dir = argv[1];
    setup.document_start_scripts = bridge->document_start_scripts();
    setup.message_handler = bridge->message_handler();
    setup.serve_app = [origin](const platform::SchemeRequest& request) {
      return assets::respond(assets::page_assets(), request.url, origin);
    };
    setup.serve_bridge = [bridge](const platform::SchemeRequest& request) {
      return bridge->serve_follow_up(request);
    };
    setup.on_message = [bridge](const platform::PageMessage& message,
                                std::unique_ptr<platform::MessageReply> reply) {
      bridge->handle_message(message, std::move(reply));
    };
    setup.on_drag = [bridge](const platform::DragEvent& event) { bridge->emit_drag(event); };
    auto window = platform->create_window(settings, std::move(setup));
    if (!window) {
      std::cerr << "Failed to setup app: " << window.error() << std::endl;
      setup_failure = 101;
      platform->quit(101);
    }
  });
  bridge->clear_resources();
  bridge.reset();
  platform.reset();
  return setup_failure != 0 ? setup_failure : code;
}
