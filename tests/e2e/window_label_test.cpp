// The window label that the permission check sees comes from the web view that received
// the message: the same page and command are granted in the window `main` and refused in
// any other. Two real windows on the real platform layer, each with its own bridge.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/bridge/bridge.hpp"
#include "host/config/app_config.hpp"
#include "host/services/app.hpp"
#include "host_process.hpp"
#include "platform/window.hpp"
#include "platform/process.hpp"

namespace kinlume::e2e {
namespace {

// The page: the bridge's own scripts, then one command whose outcome is posted back as a
// plain text message ("ok <value>" or "error <text>").
constexpr std::string_view kPage = R"(<!doctype html><script>
  window.__HOST_BRIDGE__.invoke('plugin:app|version').then(
      (v) => window.webkit.messageHandlers.kinlume.postMessage('ok ' + v),
      (e) => window.webkit.messageHandlers.kinlume.postMessage('error ' + e));
</script>)";

TEST(WindowLabel, ThePermissionCheckSeesTheLabelOfTheWindowThatSentTheMessage) {
  auto created = platform::Platform::create(config::kIdentifier);
  ASSERT_TRUE(created.ok()) << created.error();
  auto platform = std::move(created).value();
  const std::string origin = platform::web_origin(config::kAppOriginName);
  const bridge::Key key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

  const std::vector<std::string> labels = {std::string(config::kMainWindow.label), "settings"};
  std::map<std::string, std::unique_ptr<bridge::Bridge>> bridges;
  std::map<std::string, std::string> outcomes;
  TempDir data;
  // A page that never reports would leave the loop running: end it after a generous while.
  std::jthread guard([&platform](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, stop, 120s, [] { return false; })) {
      if (!stop.stop_requested()) platform->post([&platform] { platform->quit(1); });
    }
  });
  int code = platform->run([&] {
    for (const std::string& label : labels) {
      auto& bridge = bridges[label] = std::make_unique<bridge::Bridge>(
          key, origin, bridge::BridgeHooks{[&platform](std::function<void()> task) {
            platform->post(std::move(task));
          }});
      bridge->add_service(std::make_shared<services::AppService>());
      platform::WebViewSetup setup;
      setup.app_origin = origin;
      setup.bridge_origin = platform::web_origin(config::kBridgeOriginName);
      setup.start_url = origin + "/index.html";
      setup.data_dir = data.path() + "/" + label;
      setup.document_start_scripts = bridge->document_start_scripts();
      setup.message_handler = bridge->message_handler();
      setup.serve_app = [](const platform::SchemeRequest&) {
        return platform::HttpResponse{200, {{"Content-Type", "text/html"}}, std::string(kPage)};
      };
      setup.serve_bridge = [&bridge](const platform::SchemeRequest& request) {
        return bridge->serve_follow_up(request);
      };
      setup.on_message = [&, label](const platform::PageMessage& message,
                                    std::unique_ptr<platform::MessageReply> reply) {
        if (!message.text.starts_with("{")) {
          outcomes[label] =
              std::string(message.text) + " (window " + std::string(message.window_label) + ")";
          if (outcomes.size() == labels.size()) platform->quit(0);
          return;
        }
        bridges[label]->handle_message(message, std::move(reply));
      };
      platform::WindowSettings settings;
      settings.label = label;
      settings.title = label;
      settings.size = {400, 300};
      auto window = platform->create_window(settings, std::move(setup));
      ASSERT_TRUE(window.ok()) << window.error();
    }
  });
  guard.request_stop();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(
      outcomes,
      (std::map<std::string, std::string>{
          {"main", "ok 0.1.0 (window main)"},
          {"settings", "error Command plugin:app|version not allowed by ACL (window settings)"},
      }));
}

}  // namespace
}  // namespace kinlume::e2e
