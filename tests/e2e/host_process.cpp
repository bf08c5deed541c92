/*
 * Starts a host program as a child process and steers it from two sides: scripts go to its page as
 * JSON lines over a Unix socket, while window closing and clicks go through the X server. The
 * constructor only spawns the child; the socket is connected at the first script or screenshot.
 * Public script calls first wait for the app's document, then pass through eval_now, which
 * exchanges one request line for one reply line. Waiting loops ask wait_exit whether the child has
 * ended, and the exit code it stores also tells the destructor whether there is still a process to
 * kill.
 */
#include "host_process.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace kinlume::e2e {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
  // literal.
  std::string pattern = (fs::temp_directory_path() / "kinlume-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there and does not throw out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

HostProcess::HostProcess(HostOptions options) : options_(std::move(options)) {
  // Several threads may create hosts at once. The process id separates test programs and the
  // counter separates hosts within one, so process 4711 gets kinlume-driver-4711-0, then
  // kinlume-driver-4711-1.
  static std::atomic<int> counter{0};
  std::string base = (fs::temp_directory_path() / ("kinlume-driver-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(counter++)))
                         .string();
  socket_path_ = base + ".sock";
  stderr_path_ = base + ".stderr";

  // Later assignments replace inherited values, and options_.env comes last, so a test can
  // override even the variables set here. Each entry is split at its first equals sign: A=b=c
  // gives the name A and the value b=c.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  if (!options_.data_home.empty()) env["XDG_DATA_HOME"] = options_.data_home;
  env["NO_AT_BRIDGE"] = "1";
  if (options_.with_driver) env["KINLUME_TEST_DRIVER"] = socket_path_;
  if (!options_.with_display) {
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
  }
  for (const auto& [k, v] : options_.env) env[k] = v;
  // The strings must all be in place before pointers to them are taken, because a growing vector
  // moves its elements. They must also live until posix_spawn returns; the same holds for the
  // arguments below.
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{options_.executable};
  argv_strings.insert(argv_strings.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child goes to a file, so stderr_text can read it while the host runs and
  // after it has ended.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // posix_spawn returns its error number directly, and it takes the executable as a path without
  // searching PATH.
  int rc =
      posix_spawn(&pid_, options_.executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + options_.executable);
}

HostProcess::~HostProcess() {
  if (fd_ >= 0) ::close(fd_);
  // A stored exit code means the child has been reaped and its pid may belong to another process
  // by now, so it must not be signalled.
  if (!exit_code_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(socket_path_.c_str());
  ::unlink(stderr_path_.c_str());
}

bool HostProcess::connect_driver(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The host may not be listening yet, so failed attempts are repeated, each with a new socket.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the last byte is left out of the copy, which keeps the path
    // terminated.
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    if (wait_exit(0ms)) return false;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The origin is compared first, so the empty document that comes before the app's own does not
// pass as ready.
const std::string kAppDocument =
    "location.origin === 'kinlume://localhost' && document.readyState === 'complete' && "
    "document.querySelector('#root') !== null && document.querySelector('#root').children.length > "
    "0";

bool HostProcess::wait_for_app(std::chrono::milliseconds timeout) {
  // Success is remembered and later calls return at once; after a time-out the next call polls
  // again.
  if (!app_seen_) app_seen_ = poll(kAppDocument, timeout);
  return app_seen_;
}

json HostProcess::eval(const std::string& body) {
  if (!wait_for_app()) throw std::runtime_error("the app's document never came: " + stderr_text());
  return eval_now(body);
}

void HostProcess::eval_ending(const std::string& body) {
  try {
    eval(body);
  } catch (const std::runtime_error&) {
    // An error is dropped only if the host ends within this time; otherwise the original exception
    // goes on to the caller.
    if (!wait_exit(30s)) throw;
  }
}

// Does not wait for the app's document, since poll uses it to find out whether that document is
// there; calling eval from poll would recurse.
json HostProcess::eval_now(const std::string& body) {
  if (fd_ < 0 && !connect_driver(30s)) throw std::runtime_error("no driver connection");
  // dump escapes line breaks inside the script, so the only raw newline is the one that ends the
  // request.
  std::string line = json{{"eval", body}}.dump() + "\n";
  // MSG_NOSIGNAL: a host that has ended must fail the call, not kill the test with SIGPIPE.
  if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("driver write failed");
  }
  // Reading byte by byte stops exactly at the newline and takes nothing of what may follow.
  std::string reply;
  char c;
  while (::read(fd_, &c, 1) == 1 && c != '\n') reply.push_back(c);
  // With exceptions off, an empty or cut reply becomes a discarded value, which the object check
  // then reports as a closed connection.
  json answer = json::parse(reply, nullptr, false);
  if (!answer.is_object()) throw std::runtime_error("driver connection closed");
  if (!answer.value("ok", false)) throw std::runtime_error(answer.value("error", "script failed"));
  return answer["value"];
}

bool HostProcess::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  return wait_for_app() && poll(expression, timeout);
}

bool HostProcess::poll(const std::string& expression, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // An ended host cannot make the expression true, so there is no point in using up the time.
    if (wait_exit(0ms)) return false;
    try {
      // The double negation turns any JavaScript value into a boolean, so an element or a
      // non-empty string also counts as true. A script that throws counts as not yet true.
      if (eval_now("return !!(" + expression + ");") == json(true)) return true;
    } catch (const std::exception&) {
      // The page may be between documents; try again.
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void HostProcess::screenshot(const std::string& png_path) {
  if (fd_ < 0 && !connect_driver(30s)) throw std::runtime_error("no driver connection");
  fs::create_directories(fs::path(png_path).parent_path());
  std::string line = json{{"screenshot", png_path}}.dump() + "\n";
  if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return;
  char c;
  // Waits for the reply and drops it; left unread, it would be taken as the answer to the next
  // eval.
  while (::read(fd_, &c, 1) == 1 && c != '\n') {
  }
}

namespace {

// Other hosts' windows come and go while we walk the window list, so a request about one of them
// may fail with BadWindow. Xlib's default handler would end this whole test program for that;
// failed requests here only mean "not our window any more" and are checked through return values.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// XInitThreads has to run before other Xlib calls, so each function that opens a display calls
// this first. The error handler applies to the whole process.
void prepare_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();  // several test lanes close windows at the same time
    XSetErrorHandler(ignore_x_error);
  });
}

}  // namespace

void HostProcess::close_window() { close_windows_of(pid_); }

namespace {

// Calls `found` for every mapped top-level window of `pid`.
void for_each_window_of(pid_t pid, const std::function<void(Display*, Window)>& found) {
  prepare_xlib();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no display");
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display);
  Window parent;
  Window* children = nullptr;
  unsigned int count = 0;
  // Only direct children of the root are listed, which is where a program's windows sit while no
  // window manager has put them into frames.
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // A window without the property still gives Success, but with null data, hence both checks.
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits.
      pid_t owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
      XWindowAttributes attributes{};
      if (owner == pid && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found(display, children[i]);
      }
    }
  }
  if (children != nullptr) XFree(children);
  XFlush(display);
  XCloseDisplay(display);
}

}  // namespace

void close_windows_of(pid_t pid) {
  for_each_window_of(pid, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // In format 32 the data is read as longs: the first names the protocol, the second is the
    // time. With an empty event mask the server sends the event to the client that created the
    // window.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
}

std::size_t windows_of(pid_t pid) {
  std::size_t count = 0;
  for_each_window_of(pid, [&count](Display*, Window) { ++count; });
  return count;
}

void click_at(int x, int y) {
  prepare_xlib();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no display");
  // Screen -1 means the one the pointer is on. The move comes first because button events act at
  // the pointer's position.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
}

std::optional<int> HostProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored code.
  if (exit_code_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The check comes before the clock, so a timeout of 0ms still looks once.
  do {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Death by a signal is given as 128 plus its number, as shells do: SIGKILL, 9, gives 137 and
      // SIGSEGV, 11, gives 139.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::vector<pid_t> processes_with_command_line(const std::vector<std::string>& argv) {
  std::string wanted;
  // The kernel shows a command line with a zero byte after each argument, the last included, so
  // whole arguments are compared and "--run 1" does not match "--run 10".
  for (const auto& a : argv) wanted += a + '\0';
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may vanish during the walk; its file then reads as empty and does not match a
    // non-empty argv.
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (text == wanted) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// Reads the whole file anew. The returned reference is to a member that the next call overwrites,
// so copy the text to compare two moments.
const std::string& HostProcess::stderr_text() {
  std::ifstream in(stderr_path_);
  std::stringstream s;
  s << in.rdbuf();
  stderr_ = s.str();
  return stderr_;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  // The search goes on one character after each hit, so overlapping hits count: "aa" stands twice
  // in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

bool HostProcess::wait_for_lines(const std::string& needle, std::size_t count,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The text is counted before the end is checked, so lines already written by an ended host still
  // give true, and a count of 0 succeeds at once.
  while (count_of(stderr_text(), needle) < count) {
    if (std::chrono::steady_clock::now() > deadline || wait_exit(0ms)) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

}  // namespace kinlume::e2e
