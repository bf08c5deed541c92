#pragma once
// Starts the test build of the console in a real window and drives its page through the
// test driver socket, the way a parent would use it.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kinlume::e2e {

using nlohmann::json;
using namespace std::chrono_literals;

// The bridge is in the page and the page has loaded.
inline const std::string kBridgeReady =
    "window.__HOST_BRIDGE__ !== undefined && document.readyState === 'complete'";

struct HostOptions {
  std::string executable = KINLUME_TEST_HOST;
  std::string data_home;  // XDG_DATA_HOME for the run (the web view data folder's parent)
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // extra variables
  bool with_display = true;
  bool with_driver = true;
};

class HostProcess {
 public:
  explicit HostProcess(HostOptions options);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the window shows the app's own document, mounted: until then the web
  // view holds its first empty document, whose origin may not use local storage. eval()
  // and wait_for() do this once by themselves before their first script.
  bool wait_for_app(std::chrono::milliseconds timeout = 30s);
  // Runs an async function body in the page; throws on driver failure or script error.
  json eval(const std::string& body);
  // Runs a script that ends the program (directly or a moment later): the answer may be
  // lost with the program, which is no error then. Throws only when the script failed
  // and the program goes on.
  void eval_ending(const std::string& body);
  // Polls a JavaScript expression until it is truthy. False on time-out.
  bool wait_for(const std::string& expression, std::chrono::milliseconds timeout = 20s);
  void screenshot(const std::string& png_path);
  // Waits until the program's stderr holds `needle` at least `count` times. False on
  // time-out, or when the program ended first.
  bool wait_for_lines(const std::string& needle, std::size_t count,
                      std::chrono::milliseconds timeout = 20s);
  // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
  void close_window();
  // The exit code, or none when the process is still running after the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 20s);
  const std::string& stderr_text();

 private:
  bool connect_driver(std::chrono::milliseconds timeout);
  json eval_now(const std::string& body);
  bool poll(const std::string& expression, std::chrono::milliseconds timeout);
  bool app_seen_ = false;
  HostOptions options_;
  std::string socket_path_;
  std::string stderr_path_;
  std::string stderr_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<int> exit_code_;
};

// Sends WM_DELETE_WINDOW to every mapped top-level window of `pid`, as a window manager does
// when the user closes it. Windows of other programs may vanish meanwhile; that is no error.
void close_windows_of(pid_t pid);
// How many mapped top-level windows `pid` has.
std::size_t windows_of(pid_t pid);
// A real click of the first mouse button at a point of the screen, through the X server's
// test extension: the page sees a user's gesture. Under Xvfb, without a window manager,
// a window sits at the top left corner.
void click_at(int x, int y);

// How many times `needle` stands in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);

// The processes whose command line is exactly `argv`.
std::vector<pid_t> processes_with_command_line(const std::vector<std::string>& argv);

// A fresh folder under the system temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kinlume::e2e
