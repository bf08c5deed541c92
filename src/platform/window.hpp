#pragma once
// The window and its web view, and the event loop they live in: the only part of the OS
// layer that includes window-system or web-view headers. One implementation per OS, chosen
// by the build (src/platform/<os>/).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace kinlume::platform {

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct SchemeRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Size {
  int width = 0;
  int height = 0;
};
struct Position {
  int x = 0;
  int y = 0;
};

struct WindowSettings {
  std::string label;
  std::string title;
  Size size;
  Size min_size;
  bool resizable = true;
  bool decorations = true;
  // RGBA pixels of the window icon, or empty for none.
  int icon_width = 0;
  int icon_height = 0;
  const std::uint8_t* icon_rgba = nullptr;
};

enum class DragKind { Enter, Over, Drop, Leave };
struct DragEvent {
  DragKind kind;
  std::vector<std::string> paths;
  Position position;
};

// The answer to one message the page posted: its text becomes the value of the page's
// postMessage promise. Sent at most once, on the main thread; a reply let go unsent answers
// with undefined.
class MessageReply {
 public:
  virtual ~MessageReply() = default;
  virtual void send(std::string_view text) = 0;
};

// A message posted by the page, as its web view received it.
struct PageMessage {
  std::string_view text;
  std::string_view sender_url;    // the document shown when it arrived
  std::string_view window_label;  // the window whose web view received it
};

// Everything the web view needs from the portable host, in place before the first navigation.
struct WebViewSetup {
  std::string app_origin;     // web_origin of the page: every request under it is serve_app's
  std::string bridge_origin;  // web_origin of the bridge's follow-up requests (serve_bridge's)
  std::string start_url;      // app_origin + "/index.html"
  std::string data_dir;       // web view data and cache folder (already created, 0700)
  std::vector<std::string> languages;
  std::vector<std::string> document_start_scripts;  // top frame only, in order
  std::string message_handler;                      // name of the script message handler
  std::function<HttpResponse(const SchemeRequest&)> serve_app;
  std::function<HttpResponse(const SchemeRequest&)> serve_bridge;
  // A text message posted by the page, with the way to answer it.
  std::function<void(const PageMessage& message, std::unique_ptr<MessageReply> reply)> on_message;
  std::function<void(const DragEvent&)> on_drag;
  // A new window the page asked for (window.open, a link with a target, a middle click).
  // No web view is ever created for it: the address comes here and the host decides
  // whether it goes to the desktop. Main thread.
  std::function<void(const std::string& url)> on_new_window;
  // The renderer ended without being asked to (crashed or killed). True: load the start
  // page again; false: the host gives up and is ending the program. Main thread.
  std::function<bool()> on_renderer_gone;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::string title() const = 0;
  virtual Size inner_size() const = 0;  // physical pixels
  virtual Size outer_size() const = 0;
  virtual Position inner_position() const = 0;
  virtual Position outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_drag() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Fails when there is no display to open windows on. `app_id` names the program to the
  // desktop (window class), so launchers and task bars match it to its desktop entry.
  static Result<std::unique_ptr<Platform>> create(std::string_view app_id);

  virtual Result<Window*> create_window(const WindowSettings& settings, WebViewSetup setup) = 0;
  // Runs the event loop; on_ready runs once when the loop is running. Returns the exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  // Thread-safe: runs the task on the main thread.
  virtual void post(std::function<void()> task) = 0;
  // Ends the loop; run() returns the code.
  virtual void quit(int code) = 0;
  // Runs `hook` once, on the main thread, when the program begins to end: when the last
  // window is asked to close, before it starts to go; otherwise when the loop has ended,
  // before the windows are torn down. Whatever must not happen once the window has gone
  // stops here.
  virtual void on_ending(std::function<void()> hook) = 0;
};

// The origin ("scheme://host", no final slash) from which the web view serves the host's
// own content named `name`, answered by the host and never by the network: a scheme of
// its own on Linux ("kinlume://localhost"), a plain-http host under ".localhost" on
// Windows ("http://kinlume.localhost"), where the runtime handles custom schemes poorly.
// The same for every run and version: the page's saved data is keyed to it.
std::string web_origin(std::string_view name);

}  // namespace kinlume::platform
