// The Windows OS layer's web view on its own, through the stand-in runtime: one window
// whose set-up records what reaches the host. Each line it prints is one thing the host's
// side received:
//
//   app <url> [<header name>=<value>]...     a request for the application's origin
//   bridge <url> [<header name>=<value>]...  a request for the bridge's origin
//   message <sender url> <text>              a message the page posted (answered "ok")
//   new-window <url>                         a new window the page asked for
//   renderer-gone <n>                        the n-th loss of the renderer; the first two
//                                            are loaded again, the third ends the program
//                                            with code 3
//
// A request for "<app origin>/fails" makes the application's handler throw.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/window.hpp"

namespace {

using namespace kinlume::platform;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string described(const char* what, const SchemeRequest& request) {
  std::string line = std::string(what) + " " + request.url;
  for (const auto& [name, value] : request.headers) line += " " + name + "=" + value;
  return line;
}

HttpResponse text(std::string body) {
  HttpResponse response;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = std::move(body);
  return response;
}

}  // namespace

int main() {
  auto created = Platform::create("kinlume-probe");
  if (!created) {
    say("no platform: " + created.error());
    return 1;
  }
  auto platform = std::move(created).value();
  std::error_code ec;
  const auto data = std::filesystem::temp_directory_path(ec) / "kinlume-web-view-probe";
  std::filesystem::create_directories(data, ec);

  WebViewSetup setup;
  setup.app_origin = web_origin("kinlume");
  setup.bridge_origin = web_origin("kinlume-ipc");
  setup.start_url = setup.app_origin + "/index.html";
  setup.data_dir = data.string();
  setup.languages = {"en-US"};
  setup.document_start_scripts = {"window.__probe = true;"};
  setup.message_handler = "kinlume";
  const std::string failing = setup.app_origin + "/fails";
  setup.serve_app = [failing](const SchemeRequest& request) {
    say(described("app", request));
    if (request.url == failing) throw std::runtime_error("the handler failed");
    return text("app");
  };
  setup.serve_bridge = [](const SchemeRequest& request) {
    say(described("bridge", request));
    return text("bridge");
  };
  setup.on_message = [](const PageMessage& message, std::unique_ptr<MessageReply> reply) {
    say("message " + std::string(message.sender_url) + " " + std::string(message.text));
    reply->send("ok");
  };
  setup.on_new_window = [](const std::string& url) { say("new-window " + url); };
  int losses = 0;
  Platform* loop = platform.get();
  setup.on_renderer_gone = [&losses, loop] {
    say("renderer-gone " + std::to_string(++losses));
    if (losses < 3) return true;
    loop->quit(3);
    return false;
  };

  WindowSettings settings;
  settings.label = "main";
  settings.title = "Kinlume probe";
  settings.size = {800, 600};
  settings.min_size = {360, 640};
  auto window = platform->create_window(settings, std::move(setup));
  if (!window) {
    say("no window: " + window.error());
    return 1;
  }
  return platform->run([] {});
}
