// Whole-process figures in the web view, each against its reference in the same run
// (run under Xvfb):
// - start-up: process start until the page has mounted (#root has children), the test
//   host against the bare WebKitGTK program; both are polled by the same script every
//   2 ms (the host through its test driver socket, the bare program from inside itself);
// - first paint of the sign-in screen: process start until the page's first contentful
//   paint (the Paint Timing entry, on the wall clock), taken once the sign-in form is
//   shown, same pair;
// - memory: PSS of the whole process tree (the program and WebKit's web and network
//   processes, from /proc/<pid>/smaps_rollup) one second after mount, same pair;
// - in one running test host with its benchmark hooks on (KINLUME_TEST_BENCH), measured
//   inside the page with performance.now() and driven through the test driver:
//   the bridge round trip of plugin:app|version against a bare reply-capable message
//   round trip on the same handler,
//   10,000 channel messages with large ones mixed in against the same messages as plain
//   callbacks, and a synchronisation (five reads) against one single read, both from the
//   fake Kinlume server with 200 ms latency per request.
// Ours and the reference alternate, run by run. stdout gets "VALUE <name> <median>" and
// "SAMPLES <name> <values...>" lines; progress goes to stderr.
//
//   kinlume_bench_page --host <kinlume-test-host> --bare <kinlume_bench_bare>
//                      --server <fake-kinlume-server.mjs> [--runs N] [--only start|page]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 2ms;
constexpr auto kSettle = 1000ms;  // between mount and the memory reading
constexpr auto kStartLimit = 60s;
constexpr const char* kMounted =
    "(() => { const r = document.getElementById('root'); return r !== null && r.childElementCount "
    "> 0; })()";
// The wall-clock time (ms since the epoch) of the first contentful paint once the sign-in
// form is on screen, else null. The bare program evaluates the same expression.
constexpr const char* kSignInPainted =
    "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0]; "
    "const form = [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === "
    "'Продолжить'); return p && form ? performance.timeOrigin + p.startTime : null; })()";

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) throw std::runtime_error("no samples");
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const std::string& name, const std::vector<double>& samples) {
  std::cout << "SAMPLES " << name;
  for (double v : samples) std::cout << " " << v;
  std::cout << "\nVALUE " << name << " " << median(samples) << std::endl;
}

// --- processes -------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kinlume-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  pid_t ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return ppid;
}

// The process and all its descendants (WebKit's web and network processes among them).
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(name);
    if (auto ppid = parent_of(pid)) children[*ppid].push_back(pid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (pid_t child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

// Sum of the tree's proportional set sizes, in MiB.
double tree_pss_mib(pid_t root, std::size_t* processes) {
  double kib = 0;
  const auto tree = process_tree(root);
  for (pid_t pid : tree) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Pss:", 0) == 0) kib += std::stod(line.substr(4));
    }
  }
  if (processes != nullptr) *processes = tree.size();
  return kib / 1024.0;
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout, when asked for
};

Child spawn(const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra_env, bool pipe_stdout) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra_env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = args;
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe_stdout) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  }
  // The programs' own chatter (WebKit warnings and the like) stays out of the report.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Child child;
  const int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_stdout) {
    ::close(fds[1]);
    child.out = fds[0];
  }
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return child;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Ends the whole tree and waits until every process of it is gone, so that the next run
// starts on an idle machine.
void end_tree(Child& child) {
  if (child.pid <= 0) return;
  const auto tree = process_tree(child.pid);
  for (pid_t pid : tree) ::kill(pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline &&
         std::any_of(tree.begin() + 1, tree.end(), [](pid_t pid) { return alive(pid); })) {
    std::this_thread::sleep_for(5ms);
  }
  if (child.out >= 0) ::close(child.out);
  child = {};
}

std::string read_line(int fd, Clock::time_point deadline) {
  std::string line;
  char c;
  while (Clock::now() < deadline) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) throw std::runtime_error("the program ended before it printed a line");
    if (c == '\n') return line;
    line.push_back(c);
  }
  throw std::runtime_error("no line in time");
}

// --- the test driver ---------------------------------------------------------------------

class Driver {
 public:
  Driver(const std::string& path, Clock::time_point deadline, pid_t owner) {
    while (Clock::now() < deadline) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
      ::close(fd_);
      fd_ = -1;
      int status = 0;
      if (::waitpid(owner, &status, WNOHANG) == owner)
        throw std::runtime_error("the host ended at start-up");
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no driver connection");
  }
  ~Driver() {
    if (fd_ >= 0) ::close(fd_);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Runs an async function body in the page and returns its value.
  json eval(const std::string& body) {
    const std::string line = json{{"eval", body}}.dump() + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("driver write failed");
    }
    std::string reply;
    char buffer[4096];
    while (reply.empty() || reply.back() != '\n') {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("driver connection closed");
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    json answer = json::parse(reply);
    if (!answer.value("ok", false))
      throw std::runtime_error("page script failed: " + answer.value("error", "?"));
    return answer["value"];
  }

  bool poll(const std::string& expression) {
    try {
      return eval("return !!(" + expression + ");") == json(true);
    } catch (const std::exception&) {
      return false;  // between documents
    }
  }

  void wait_for(const std::string& expression, std::chrono::milliseconds limit = 30s) {
    const auto deadline = Clock::now() + limit;
    while (!poll(expression)) {
      if (Clock::now() > deadline) throw std::runtime_error("page never showed: " + expression);
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  int fd_ = -1;
};

std::map<std::string, std::string> fresh_profile(const TempDir& dir) {
  return {{"XDG_DATA_HOME", (dir.path() / "data").string()},
          {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
          {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
          {"NO_AT_BRIDGE", "1"}};
}

struct Start {
  double mount_ms;
  double paint_ms;
  double pss_mib;
  std::size_t processes;
};

struct Host {
  Child child;
  std::unique_ptr<Driver> driver;
  Clock::time_point started;
  double started_epoch_ms;
};

Host start_host(const std::string& exe, const TempDir& dir,
                std::map<std::string, std::string> env) {
  const std::string socket = (dir.path() / "driver.sock").string();
  for (const auto& [k, v] : fresh_profile(dir)) env[k] = v;
  env["KINLUME_TEST_DRIVER"] = socket;
  Host host;
  host.started = Clock::now();
  host.started_epoch_ms = epoch_ms();
  host.child = spawn({exe}, env, false);
  host.driver = std::make_unique<Driver>(socket, host.started + kStartLimit, host.child.pid);
  return host;
}

Start measure_host(const std::string& exe) {
  TempDir dir;
  Host host = start_host(exe, dir, {});
  while (!host.driver->poll(kMounted)) {
    if (Clock::now() - host.started > kStartLimit)
      throw std::runtime_error("the host's page never mounted");
    std::this_thread::sleep_for(kPollInterval);
  }
  Start s{ms_since(host.started), 0, 0, 0};
  json painted;
  while ((painted = host.driver->eval(std::string("return ") + kSignInPainted + ";")).is_null()) {
    if (Clock::now() - host.started > kStartLimit)
      throw std::runtime_error("the host never painted the sign-in screen");
    std::this_thread::sleep_for(kPollInterval);
  }
  s.paint_ms = painted.get<double>() - host.started_epoch_ms;
  std::this_thread::sleep_for(kSettle);
  s.pss_mib = tree_pss_mib(host.child.pid, &s.processes);
  host.driver.reset();
  end_tree(host.child);
  return s;
}

Start measure_bare(const std::string& exe) {
  TempDir dir;
  const auto started = Clock::now();
  const double started_epoch_ms = epoch_ms();
  Child child = spawn({exe}, fresh_profile(dir), true);
  if (read_line(child.out, started + kStartLimit) != "mounted")
    throw std::runtime_error("bare program failed");
  Start s{ms_since(started), 0, 0, 0};
  // "painted <epoch ms>"
  const std::string painted = read_line(child.out, started + kStartLimit);
  if (painted.rfind("painted ", 0) != 0) throw std::runtime_error("bare program never painted");
  s.paint_ms = std::stod(painted.substr(8)) - started_epoch_ms;
  std::this_thread::sleep_for(kSettle);
  s.pss_mib = tree_pss_mib(child.pid, &s.processes);
  end_tree(child);
  return s;
}

void start_figures(const std::string& host, const std::string& bare, int runs) {
  // One unmeasured round each fills the page cache, as on a machine that ran them before.
  measure_host(host);
  measure_bare(bare);
  std::vector<double> mount_ours, mount_ref, paint_ours, paint_ref, pss_ours, pss_ref;
  for (int i = 0; i < runs; ++i) {
    const Start ours = measure_host(host);
    const Start ref = measure_bare(bare);
    std::cerr << "start-up run " << i + 1 << ": host " << ours.mount_ms << " ms, painted "
              << ours.paint_ms << " ms, " << ours.pss_mib << " MiB in " << ours.processes
              << " processes; bare " << ref.mount_ms << " ms, painted " << ref.paint_ms << " ms, "
              << ref.pss_mib << " MiB in " << ref.processes << " processes\n";
    mount_ours.push_back(ours.mount_ms);
    mount_ref.push_back(ref.mount_ms);
    paint_ours.push_back(ours.paint_ms);
    paint_ref.push_back(ref.paint_ms);
    pss_ours.push_back(ours.pss_mib);
    pss_ref.push_back(ref.pss_mib);
  }
  report("startup_ms_ours", mount_ours);
  report("startup_ms_ref", mount_ref);
  report("paint_ms_ours", paint_ours);
  report("paint_ms_ref", paint_ref);
  report("pss_mib_ours", pss_ours);
  report("pss_mib_ref", pss_ref);
}

// --- figures inside the page ---------------------------------------------------------------

void split(const json& value, const std::string& name) {
  std::vector<double> ours = value.at("ours").get<std::vector<double>>();
  std::vector<double> ref = value.at("ref").get<std::vector<double>>();
  report(name + "_ours", ours);
  report(name + "_ref", ref);
}

// The bridge posts to window.webkit.messageHandlers.kinlume; the bare ping uses the same
// handler and is answered with the reply "pong" (see tests/support/app/bench_hooks.hpp).
std::string round_trip_script(int runs) {
  return "const RUNS = " + std::to_string(runs) + R"(;
    const b = window.__HOST_BRIDGE__;
    const handler = window.webkit.messageHandlers.kinlume;
    const ours = () => b.invoke('plugin:app|version');
    const bare = () => handler.postMessage('kinlume-bench-ping');
    const version = await ours();
    if (version !== '0.1.0') throw new Error('unexpected version answer ' + JSON.stringify(version));
    const pong = await bare();
    if (pong !== 'pong') throw new Error('unexpected bare answer ' + JSON.stringify(pong));
    for (let i = 0; i < 100; i++) { await ours(); await bare(); }
    // performance.now() is coarse in WebKit (1 ms), so time is taken over slices of 20 round
    // trips; ours and the bare one take turns slice by slice, so that a burst of load from
    // elsewhere falls on both. Each sample is the mean over 10 slices of each.
    const SLICE = 20, SLICES = 10;
    const slice = async (f) => {
      const t0 = performance.now();
      for (let i = 0; i < SLICE; i++) await f();
      return performance.now() - t0;
    };
    const out = { ours: [], ref: [] };
    for (let r = 0; r < RUNS; r++) {
      let ms = 0, refMs = 0;
      for (let k = 0; k < SLICES; k++) { ms += await slice(ours); refMs += await slice(bare); }
      out.ours.push(ms * 1000 / (SLICE * SLICES));
      out.ref.push(refMs * 1000 / (SLICE * SLICES));
    }
    return out;)";
}

std::string channel_script(int runs) {
  return "const RUNS = " + std::to_string(runs) + R"(, COUNT = 10000, EVERY = 100, LARGE = 20000;
    const b = window.__HOST_BRIDGE__;
    const args = { count: COUNT, largeEvery: EVERY, largeBytes: LARGE };
    // Every message checked: its number in order and its size (every 100th is 20,000 bytes).
    function receiver() {
      let next = 0, error = null, done;
      const finished = new Promise((resolve) => { done = resolve; });
      const limit = setTimeout(() => { error = 'only ' + next + ' messages arrived'; done(); }, 60000);
      return {
        finished, get error() { return error; },
        take(m) {
          if (error !== null || next === COUNT) return;
          const size = next % EVERY === EVERY - 1 ? LARGE : 8;
          if (!m || m.i !== next || m.data.length !== size) { error = 'message ' + next + ' wrong or out of order'; done(); return; }
          next += 1;
          if (next === COUNT) { clearTimeout(limit); done(); }
        },
      };
    }
    async function viaChannel() {
      const rx = receiver();
      const channel = b.createChannel((m) => rx.take(m));
      const t0 = performance.now();
      await b.invoke('plugin:image|from_bytes', Object.assign({ onEvent: channel }, args));
      await rx.finished;
      const ms = performance.now() - t0;
      if (rx.error) throw new Error('channel: ' + rx.error);
      return ms;
    }
    async function viaCallbacks() {
      const rx = receiver();
      const id = b.registerCallback((envelope) => rx.take(envelope.message), false);
      const t0 = performance.now();
      await b.invoke('plugin:image|rgba', Object.assign({ callback: id }, args));
      await rx.finished;
      const ms = performance.now() - t0;
      b.unregisterCallback(id);
      if (rx.error) throw new Error('callbacks: ' + rx.error);
      return ms;
    }
    await viaChannel(); await viaCallbacks();
    const out = { ours: [], ref: [] };
    for (let r = 0; r < RUNS; r++) { out.ours.push(await viaChannel()); out.ref.push(await viaCallbacks()); }
    return out;)";
}

const std::string kActions = R"(
  const $ = (s) => document.querySelector(s);
  const $$ = (s) => [...document.querySelectorAll(s)];
  const button = (text) => $$('button').find((b) => b.textContent.trim() === text);
  const field = (label) => $$('label').find((l) => l.firstChild.textContent.trim() === label).querySelector('input');
  const type = (input, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
)";

std::string sync_script(int runs, const std::string& api) {
  return "const RUNS = " + std::to_string(runs) + ", API = " + json(api).dump() + R"(;
    const session = JSON.parse(localStorage.getItem('kn_session'));
    const auth = { Authorization: 'Bearer ' + session.token };
    const syncButton = document.querySelector('.icon-button[title="Синхронизировать"]');
    if (!syncButton) throw new Error('no synchronise button');
    const shown = (name) => [...document.querySelectorAll('.rule-list h3')].some((h) => h.textContent === name);
    const untilShown = (name) => new Promise((resolve, reject) => {
      const limit = setTimeout(() => { observer.disconnect(); reject(new Error(name + ' never shown')); }, 20000);
      const observer = new MutationObserver(() => {
        if (shown(name)) { observer.disconnect(); clearTimeout(limit); resolve(); }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // The server gains a rule first (not timed), so the synchronisation has something new
    // to show: it is done when the new rule is on screen.
    let serial = 0;
    async function synchronise() {
      const name = 'Bench' + (serial++) + '.exe';
      const added = await fetch(API + '/rules/games', {
        method: 'POST', headers: Object.assign({ 'Content-Type': 'application/json' }, auth),
        body: JSON.stringify({ target_type: 'process_name', target_value: name, action: 'block' }),
      });
      if (!added.ok) throw new Error('the server did not add a rule: ' + added.status);
      const seen = untilShown(name);
      const t0 = performance.now();
      syncButton.click();
      await seen;
      return performance.now() - t0;
    }
    async function singleRead() {
      const t0 = performance.now();
      const answer = await fetch(API + '/rules/games', { headers: auth });
      if (!answer.ok) throw new Error('read failed: ' + answer.status);
      await answer.json();
      return performance.now() - t0;
    }
    // Connections and the CORS preflight cache are warm for both.
    await synchronise(); await singleRead();
    const out = { ours: [], ref: [] };
    for (let r = 0; r < RUNS; r++) { out.ours.push(await synchronise()); out.ref.push(await singleRead()); }
    return out;)";
}

struct FakeServer {
  Child child;
  std::string api;
  explicit FakeServer(const std::string& script) {
    child = spawn({"node", script, "--port", "0", "--latency", "200"}, {}, true);
    const std::string line = read_line(child.out, Clock::now() + 30s);
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("127\\.0\\.0\\.1:(\\d+)/api"))) {
      throw std::runtime_error("the fake server did not start: " + line);
    }
    api = "http://127.0.0.1:" + m[1].str() + "/api";
  }
  ~FakeServer() { end_tree(child); }
};

void page_figures(const std::string& host_exe, const std::string& server_script, int runs) {
  FakeServer server(server_script);
  TempDir dir;
  Host host = start_host(host_exe, dir, {{"KINLUME_TEST_BENCH", "1"}});
  Driver& page = *host.driver;
  page.wait_for(kMounted);

  std::cerr << "bridge round trips...\n";
  // A batch takes a fraction of a second and single batches swing with the machine's load,
  // so this figure takes three times as many runs.
  split(page.eval(round_trip_script(3 * runs)), "roundtrip_us");
  std::cerr << "channel messages...\n";
  split(page.eval(channel_script(runs)), "channel_ms");

  std::cerr << "synchronisation...\n";
  page.wait_for("(() => {" + kActions + " return button('Продолжить') !== undefined; })()");
  page.eval(kActions + "type(field('Адрес сервера'), " + json(server.api).dump() +
            "); type(field('Email'), 'parent@example.com'); type(field('Пароль'), 'secret123');"
            "button('Продолжить').click(); return true;");
  page.wait_for("(() => {" + kActions + " return $$('.device-list h3').length > 0; })()");
  page.eval(kActions + "$('nav button[title=\"Игры\"]').click(); return true;");
  page.wait_for("document.querySelector('.rule-list') !== null");
  split(page.eval(sync_script(runs, server.api)), "sync_ms");

  host.driver.reset();
  end_tree(host.child);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options = {{"--runs", "5"}, {"--only", ""}};
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  const int runs = std::stoi(options["--runs"]);
  const std::string only = options["--only"];
  try {
    if (only.empty() || only == "start") {
      if (!options.count("--host") || !options.count("--bare"))
        throw std::runtime_error("--host and --bare needed");
      // A start on this machine swings by a fifth from run to run, more than the margin the
      // figure is judged by, so start-up takes three times as many runs as the others.
      start_figures(options["--host"], options["--bare"], 3 * runs);
    }
    if (only.empty() || only == "page") {
      if (!options.count("--host") || !options.count("--server"))
        throw std::runtime_error("--host and --server needed");
      page_figures(options["--host"], options["--server"], runs);
    }
  } catch (const std::exception& e) {
    std::cerr << "kinlume_bench_page: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
