// The window keeps to its own page: other documents, new windows, downloads and
// permission requests are refused, a lost renderer brings the page back, and the renderer
// runs in the engine's sandbox. A local server stands in for every foreign page and
// reports what its documents saw.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "host_process.hpp"

namespace kinlume::e2e {
namespace {

namespace fs = std::filesystem;

// A foreign site on loopback: its page reports to the server what its document sees.
class ForeignSite {
 public:
  ForeignSite() {
    server_.Get("/page.html", [this](const httplib::Request& req, httplib::Response& res) {
      record("page " + req.get_param_value("via"));
      res.set_content(
          "<!doctype html><title>foreign</title><script>"
          "fetch('/report?via=" +
              req.get_param_value("via") +
              "&top=' + (window === window.top) + '&bridge=' + typeof window.__HOST_BRIDGE__ "
              "+ '&handler=' + typeof (window.webkit && window.webkit.messageHandlers && "
              "window.webkit.messageHandlers.kinlume));"
              "</script>",
          "text/html");
    });
    // Tries every way to the host from a frame: a command and a pull with a made-up key,
    // and the fetch of a held message; then reports what it could see.
    server_.Get("/asker.html", [this](const httplib::Request&, httplib::Response& res) {
      record("asker");
      res.set_content(R"(<!doctype html><script>
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kinlume;
        const key = '0123456789abcdef0123456789abcdef';
        const posted = handler ? Promise.all([
          handler.postMessage(JSON.stringify({cmd: 'plugin:app|version', callback: 1, error: 2, payload: {}, key})),
          handler.postMessage(JSON.stringify({pull: true, key}))]).then((r) => r.map(String).join(','), (e) => 'error')
          : Promise.resolve('no handler');
        const fetched = fetch('kinlume-ipc://localhost/channel/1').then((r) => 'status ' + r.status, (e) => 'failed');
        Promise.all([posted, fetched]).then(([p, f]) =>
          fetch('/report?via=asker&top=' + (window === window.top) + '&bridge=' + typeof window.__HOST_BRIDGE__ +
                '&replies=' + encodeURIComponent(p) + '&fetch=' + encodeURIComponent(f)));
      </script>)",
                      "text/html");
    });
    server_.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
      record("redirect");
      res.set_redirect("/page.html?via=redirect");
    });
    server_.Get("/file.bin", [this](const httplib::Request& req, httplib::Response& res) {
      record("file " + req.get_param_value("via"));
      res.set_header("Content-Disposition", "attachment; filename=\"file.bin\"");
      res.set_content(std::string(4096, 'x'), "application/octet-stream");
    });
    server_.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
      record("report via=" + req.get_param_value("via") + " top=" + req.get_param_value("top") +
             " bridge=" + req.get_param_value("bridge") + " handler=" +
             req.get_param_value("handler") + " replies=" + req.get_param_value("replies") +
             " fetch=" + req.get_param_value("fetch"));
      res.status = 204;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ForeignSite() {
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits for an entry that starts with `entry`.
  bool wait_for(const std::string& entry, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto now = seen();
      for (const std::string& e : now) {
        if (e.starts_with(entry)) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  void record(std::string entry) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(entry));
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

// The processes below `root`, each with its parent.
std::map<pid_t, pid_t> descendants_of(pid_t root) {
  std::map<pid_t, pid_t> parent_of;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // pid (comm) state ppid ...: the name may hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent_of[static_cast<pid_t>(std::stoi(name))] = ppid;
  }
  std::map<pid_t, pid_t> found;
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& [pid, ppid] : parent_of) {
      if ((ppid == root || found.contains(ppid)) && !found.contains(pid)) {
        found[pid] = ppid;
        grew = true;
      }
    }
  }
  return found;
}

std::string command_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The host's web content processes (the engine names them WebKitWebProcess).
std::vector<pid_t> web_processes_of(pid_t host) {
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : descendants_of(host)) {
    if (command_name(pid).starts_with("WebKitWebProces")) found.push_back(pid);
  }
  return found;
}

// Waits for exactly one web process other than the ones in `gone`.
std::optional<pid_t> wait_for_new_web_process(pid_t host, const std::set<pid_t>& gone) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    std::vector<pid_t> now = web_processes_of(host);
    std::erase_if(now, [&](pid_t p) { return gone.contains(p); });
    if (now.size() == 1) return now.front();
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::string namespace_of(const std::string& pid, const std::string& kind) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + pid + "/ns/" + kind, ec).string();
}

TEST(KeepsToItsPage, NavigationsElsewhereAreRefusedAndThePageKeepsItsState) {
  TempDir data;
  ForeignSite site;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  host.eval("window.__probe = 'kept'; return true;");

  const std::string page = site.url("/page.html");
  struct Attempt {
    std::string what;
    std::string script;
  };
  const std::vector<Attempt> attempts = {
      {"a location change", "location.href = " + json(page + "?via=location").dump() + ";"},
      {"a form", "const f = document.createElement('form'); f.method = 'GET'; f.action = " +
                     json(page).dump() +
                     "; const i = document.createElement('input'); i.name = 'via'; i.value = "
                     "'form'; f.append(i); document.body.append(f); f.submit();"},
      {"a meta refresh",
       "const m = document.createElement('meta'); m.httpEquiv = 'refresh'; "
       "m.content = '0;url=" +
           page + "?via=refresh'; document.head.append(m);"},
      {"a redirect", "location.href = " + json(site.url("/redirect")).dump() + ";"},
      {"a file to save", "location.href = " + json(site.url("/file.bin?via=top")).dump() + ";"},
      {"about:blank", "location.href = 'about:blank';"},
  };
  const std::string refused = "refused a navigation to";
  std::size_t expected = 0;
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    host.eval("setTimeout(() => { " + attempt.script + " }, 0); return true;");
    ASSERT_TRUE(host.wait_for_lines(refused, ++expected)) << host.stderr_text();
    // The same document, with what it held.
    EXPECT_EQ(host.eval("return [location.href, window.__probe, typeof window.__HOST_BRIDGE__];"),
              json::array({"kinlume://localhost/index.html", "kept", "object"}));
  }
  EXPECT_EQ(host.eval("return await window.__HOST_BRIDGE__.invoke('plugin:app|version');"),
            "0.1.0");

  // The same page in a frame loads, and sees neither the bridge nor its key; it is the only
  // document of the site that ever ran.
  host.eval("const f = document.createElement('iframe'); f.src = " +
            json(page + "?via=frame").dump() + "; document.body.append(f); return true;");
  ASSERT_TRUE(site.wait_for("report via=frame top=false bridge=undefined") &&
              site.wait_for("page frame"))
      << ::testing::PrintToString(site.seen());
  for (const std::string& entry : site.seen()) {
    EXPECT_FALSE(entry.starts_with("report") && entry.find("top=true") != std::string::npos)
        << entry;
  }
  // The requests the refused navigations made before their answers were refused.
  const std::vector<std::string> seen = site.seen();
  for (const std::string entry :
       {"page location", "page form", "page refresh", "redirect", "page redirect", "file top"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), entry), seen.end()) << entry;
  }
  EXPECT_EQ(windows_of(host.pid()), 1u);
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// Source × message in the real window. The application's page is answered (every other
// case of the suite sends its commands and pulls from it, and fetches its large messages).
// A page of another origin can only be a frame here, since the window's own document never
// leaves the application origin: its command and pull are dropped, its fetch refused. (The
// bridge's origin serves no document a script could run in.)
TEST(KeepsToItsPage, OnlyTheApplicationsPageIsAnsweredInTheRealWindow) {
  TempDir data;
  ForeignSite site;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  const std::string before = host.stderr_text();
  EXPECT_EQ(host.eval("return await window.__HOST_BRIDGE__.invoke('plugin:app|version');"),
            "0.1.0");

  host.eval("const f = document.createElement('iframe'); f.src = " +
            json(site.url("/asker.html")).dump() + "; document.body.append(f); return true;");
  ASSERT_TRUE(site.wait_for("report via=asker")) << ::testing::PrintToString(site.seen());
  std::string report;
  for (const std::string& entry : site.seen()) {
    if (entry.starts_with("report via=asker")) report = entry;
  }
  std::cout << "[ figures  ] the foreign frame saw: " << report << "\n";
  EXPECT_NE(report.find(" top=false bridge=undefined"), std::string::npos) << report;
  // Its fetch is never readable by it, whatever the host answered.
  EXPECT_NE(report.find(" fetch=failed"), std::string::npos) << report;
  // The host's side: the fetch refused, and the messages, if the frame could post at all,
  // dropped at the key (the window's document is their sender on Linux) with no reply.
  EXPECT_TRUE(host.wait_for_lines("bridge fetch refused", 1)) << host.stderr_text();
  if (report.find("replies=no handler") == std::string::npos) {
    EXPECT_NE(report.find(" replies=undefined,undefined"), std::string::npos) << report;
    EXPECT_EQ(count_of(host.stderr_text(), "its key does not match this run's key") -
                  count_of(before, "its key does not match this run's key"),
              2u);
  }
  EXPECT_EQ(host.eval("return await window.__HOST_BRIDGE__.invoke('plugin:app|version');"),
            "0.1.0");
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(KeepsToItsPage, NewWindowsAreNeverCreatedAndLinksGoOutByTheOpenersRule) {
  TempDir data;
  ForeignSite site;
  const std::string log = data.path() + "/opened.txt";
  HostProcess host({.data_home = data.path(), .env = {{"KINLUME_TEST_OPEN_LOG", log}}});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();

  // Without a click the engine blocks the window itself.
  EXPECT_EQ(host.eval("return window.open(" + json(site.url("/page.html?via=script")).dump() +
                      ") === null;"),
            true);

  // With a click, as a parent's: a layer over the whole page that asks for a new window.
  const std::string refused = "kinlume: new window refused: ";
  struct Case {
    std::string what;
    std::string on_click;  // runs in the click handler
    std::string opened;    // the address handed to the desktop, or empty
    std::string refusal;   // or the refusal line
  };
  const std::string page = site.url("/page.html?via=open");
  const std::vector<Case> cases = {
      {"window.open of a web page", "window.open(" + json(page).dump() + ");", page, ""},
      {"window.open of the application's page", "window.open('kinlume://localhost/index.html');",
       "", refused + "Not allowed to open url kinlume://localhost/index.html"},
      {"a link with a target the link script leaves",
       "const a = document.createElement('a'); a.href = 'kinlume://localhost/index.html?x'; "
       "a.target = '_blank'; document.body.append(a); a.click();",
       "", refused + "Not allowed to open url kinlume://localhost/index.html?x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.eval(
        "document.querySelectorAll('.e2e-layer').forEach((e) => e.remove());"
        "const layer = document.createElement('div'); layer.className = 'e2e-layer';"
        "layer.style = 'position:fixed;inset:0;z-index:2147483647;background:transparent';"
        "layer.addEventListener('click', () => { " +
        c.on_click + " }, {once: true}); document.body.append(layer); return true;");
    click_at(300, 300);
    if (!c.opened.empty()) {
      bool found = false;
      for (int attempt = 0; attempt < 400 && !found; ++attempt) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) found = found || line == c.opened;
        if (!found) std::this_thread::sleep_for(50ms);
      }
      EXPECT_TRUE(found) << host.stderr_text();
    } else {
      EXPECT_TRUE(host.wait_for_lines(c.refusal, 1)) << host.stderr_text();
    }
    EXPECT_EQ(windows_of(host.pid()), 1u);
  }
  // No window of the site ever loaded anything.
  for (const std::string& entry : site.seen()) ADD_FAILURE() << entry;
  EXPECT_EQ(host.eval("return location.href;"), "kinlume://localhost/index.html");
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(KeepsToItsPage, DownloadsAreCancelledAndPermissionsDenied) {
  TempDir data;
  ForeignSite site;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();

  // A saved file from the page itself, and a file served to a frame.
  host.eval(
      "const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['x'])); "
      "a.download = 'notes.txt'; document.body.append(a); a.click(); return true;");
  EXPECT_TRUE(host.wait_for_lines("cancelled a download of blob:kinlume://localhost/", 1))
      << host.stderr_text();
  host.eval("const f = document.createElement('iframe'); f.src = " +
            json(site.url("/file.bin?via=frame")).dump() +
            "; document.body.append(f); return true;");
  EXPECT_TRUE(host.wait_for_lines("refused a download of " + site.url("/file.bin?via=frame"), 1))
      << host.stderr_text();

  const json answers = host.eval(R"(
    const geolocation = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
        () => resolve('granted'), (e) => resolve(e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code)));
    const notifications = await Notification.requestPermission();
    return {geolocation, notifications};)");
  EXPECT_EQ(answers, (json{{"geolocation", "denied"}, {"notifications", "denied"}}));
  // The location request reached the host's refusal; the engine itself refuses a
  // notification request made without a user's gesture, before asking the host.
  EXPECT_EQ(count_of(host.stderr_text(),
                     "denied a permission request: WebKitGeolocationPermissionRequest"),
            1u)
      << host.stderr_text();
  EXPECT_EQ(host.eval("return location.href;"), "kinlume://localhost/index.html");
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(KeepsToItsPage, TheRendererRunsInTheSandbox) {
  TempDir data;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  const std::vector<pid_t> renderers = web_processes_of(host.pid());
  ASSERT_EQ(renderers.size(), 1u);
  const std::string renderer = std::to_string(renderers[0]);
  const std::string self = std::to_string(::getpid());
  for (const std::string kind : {"mnt", "user", "pid", "net"}) {
    std::cout << "[ figures  ] renderer's " << kind << " namespace " << namespace_of(renderer, kind)
              << ", the test's " << namespace_of(self, kind) << "\n";
  }
  ASSERT_FALSE(namespace_of(renderer, "mnt").empty());
  EXPECT_NE(namespace_of(renderer, "mnt"), namespace_of(self, "mnt"));
  EXPECT_NE(namespace_of(renderer, "pid"), namespace_of(self, "pid"));
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// Where bubblewrap may not create namespaces (here: root without CAP_SYS_ADMIN, as in a
// container that withholds it), the program says why and ends, instead of an engine abort
// or a blank window.
TEST(KeepsToItsPage, ASandboxThatCannotStartEndsTheProgramWithOneLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking a capability away needs root";
  TempDir data;
  HostProcess host(
      {.executable = "/usr/sbin/capsh",
       .data_home = data.path(),
       .args = {"--drop=cap_sys_admin", "--", "-c", std::string("exec ") + KINLUME_RELEASE_HOST},
       .with_driver = false});
  EXPECT_EQ(host.wait_exit(30s), 101);
  EXPECT_EQ(host.stderr_text(),
            "Failed to setup app: the web view's sandbox cannot start: bwrap: Creating new "
            "namespace failed: Operation not permitted (the window's renderer runs in "
            "bubblewrap's sandbox)\n");
}

TEST(KeepsToItsPage, AKilledRendererBringsThePageBackAndThreeInAMinuteEndTheProgram) {
  TempDir data;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  host.eval("localStorage.setItem('e2e-session', 'saved before the loss'); return true;");

  std::set<pid_t> killed;
  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    auto renderer = wait_for_new_web_process(host.pid(), killed);
    ASSERT_TRUE(renderer.has_value());
    host.eval("window.__probe = 'old document'; return true;");
    ASSERT_EQ(::kill(*renderer, SIGKILL), 0);
    killed.insert(*renderer);
    ASSERT_TRUE(host.wait_for_lines("renderer stopped; loading the page again", loss))
        << host.stderr_text();
    // A new document of the page, with what the page had saved.
    ASSERT_TRUE(host.wait_for(kBridgeReady + " && window.__probe === undefined"))
        << host.stderr_text();
    EXPECT_EQ(host.eval("return localStorage.getItem('e2e-session');"), "saved before the loss");
    EXPECT_EQ(host.eval("return await window.__HOST_BRIDGE__.invoke('plugin:app|version');"),
              "0.1.0");
  }
  auto renderer = wait_for_new_web_process(host.pid(), killed);
  ASSERT_TRUE(renderer.has_value());
  ASSERT_EQ(::kill(*renderer, SIGKILL), 0);
  EXPECT_EQ(host.wait_exit(30s), 101);
  const std::string err = host.stderr_text();
  EXPECT_NE(err.find("error while running Kinlume parent app: the page's renderer stopped 3 "
                     "times within a minute; the program ends\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace kinlume::e2e
