// A hundred ends in a row, at random moments, while an update check hangs on a server
// that accepts and never answers: every way of ending must give its own exit code every
// time. Before the host ended in a fixed order, about one end in forty crashed here
// (pool threads still inside libcurl and OpenSSL while the exit handlers tore them down).
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "host_process.hpp"
#include "support/https_server.hpp"
#include "support/silent_listener.hpp"
#include "support/test_ca.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::HttpsServer;
using test_support::SilentListener;
using test_support::TestCa;

constexpr int kRuns = 100;
const std::string kBridgeReady = "window.__HOST_BRIDGE__ !== undefined";

enum class Way { CloseWindow, Exit, Restart, HandOver };
constexpr std::array<std::string_view, 4> kWayNames = {
    "window closed", "plugin:process|exit", "plugin:process|restart", "installer hand-over"};

std::string invoke_later(const std::string& command, const std::string& args = "{}") {
  return "setTimeout(() => window.__HOST_BRIDGE__.invoke('" + command + "', " + args +
         ").catch(() => {}), 0); return true;";
}

// Waits until the listener has accepted more than `before` connections.
bool wait_accepted(const SilentListener& silent, std::size_t before) {
  for (int i = 0; i < 600 && silent.accepted() <= before; ++i) std::this_thread::sleep_for(50ms);
  return silent.accepted() > before;
}

class HundredEnds : public ::testing::Test {
 protected:
  HundredEnds() {
    // The update that the hand-over installs: found at once, its package held back until
    // the run's own stalled check is in flight, then sent at a random moment.
    package_ = update::testing::bytes_of("MZ a small installer");
    json manifest = {
        {"version", "0.2.0"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_.url("/package.exe")}, {"signature", key_.sign(package_, false)}}}}}};
    server_.route("/manifest", HttpsServer::reply(200, manifest.dump()));
    server_.route("/package.exe", [this](const httplib::Request&, httplib::Response& response) {
      wait_accepted(silent_, package_after_.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(package_delay_.load()));
      response.set_content(std::string(package_.begin(), package_.end()),
                           "application/octet-stream");
    });
  }

  HostOptions options(Way way, int run, const std::string& temp) const {
    const std::string endpoint =
        way == Way::HandOver ? server_.url("/manifest") : silent_.url("/{{target}}/{{arch}}");
    json section = {{"endpoints", {endpoint}}, {"pubkey", key_.public_key_base64()}};
    return {.data_home = data_.path(),
            .args = {"--run", std::to_string(run)},
            .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                    {"KINLUME_TEST_CA_FILE", ca_.pem_file().string()},
                    {"KINLUME_TEST_LAUNCH_LOG", temp + "/launch.json"},
                    {"TMPDIR", temp}}};
  }

  TestCa ca_;
  HttpsServer server_{ca_};
  SilentListener silent_;
  update::testing::MinisignKey key_;
  update::testing::Bytes package_;
  TempDir data_;
  std::atomic<std::size_t> package_after_{0};
  std::atomic<int> package_delay_{0};
};

TEST_F(HundredEnds, EveryEndGivesItsCodeWhileACheckHangs) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(0, 400);
  std::uniform_int_distribution<int> exit_code(1, 120);
  std::bernoulli_distribution wait_for_check(0.5);

  struct Tally {
    int runs = 0;
    int as_asked = 0;
    std::map<int, int> codes;  // every code seen, with how often
  };
  std::map<Way, Tally> tally;
  std::ostringstream faults;

  for (int run = 0; run < kRuns; ++run) {
    const Way way = static_cast<Way>(run % 4);
    const int delay = delay_ms(random);
    TempDir temp;
    const std::size_t before = silent_.accepted();
    package_after_ = before;
    package_delay_ = delay;

    HostProcess host(options(way, run, temp.path()));
    std::optional<int> code;
    int expected = 0;
    std::string fault;
    if (!host.wait_for(kBridgeReady, 60s)) {
      fault = "the bridge never came";
    } else {
      if (way == Way::HandOver) {
        // A check of its own that hangs in a proxy that never answers; the package goes
        // out once it is in flight.
        host.eval_ending(
            invoke_later("plugin:updater|check", "{proxy: '" + silent_.proxy_url() + "'}"));
      } else {
        // Half the ends come once the start-up check is known to hang, the others at any
        // moment, also before it has started.
        if (wait_for_check(random) && !wait_accepted(silent_, before)) {
          fault = "the start-up check never reached the server";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      switch (way) {
        case Way::CloseWindow:
          host.close_window();
          break;
        case Way::Exit:
          expected = exit_code(random);
          host.eval_ending(
              invoke_later("plugin:process|exit", "{code: " + std::to_string(expected) + "}"));
          break;
        case Way::Restart:
          host.eval_ending(invoke_later("plugin:process|restart"));
          break;
        case Way::HandOver:
          break;
      }
      code = host.wait_exit(60s);
    }

    if (fault.empty() && !code) fault = "did not end";
    if (fault.empty() && *code != expected) fault = "ended with " + std::to_string(*code);
    if (fault.empty() && way == Way::Restart) {
      // Exactly one new copy, with the same arguments.
      std::vector<pid_t> copies;
      for (int i = 0; i < 200 && copies.empty(); ++i) {
        copies = processes_with_command_line({KINLUME_TEST_HOST, "--run", std::to_string(run)});
        if (copies.empty()) std::this_thread::sleep_for(50ms);
      }
      if (copies.size() != 1) fault = std::to_string(copies.size()) + " new copies";
      for (pid_t pid : copies) ::kill(pid, SIGKILL);
    }
    if (fault.empty() && way == Way::HandOver && !fs::exists(temp.path() + "/launch.json")) {
      fault = "ended without starting the installer";
    }

    Tally& t = tally[way];
    ++t.runs;
    if (code) ++t.codes[*code];
    if (fault.empty()) {
      ++t.as_asked;
    } else {
      faults << "run " << run << " (" << kWayNames[static_cast<int>(way)] << ", " << delay
             << " ms): " << fault << "\n"
             << host.stderr_text().substr(0, 4000) << "\n";
    }
  }

  std::ostringstream summary;
  int as_asked = 0;
  for (const auto& [way, t] : tally) {
    as_asked += t.as_asked;
    summary << kWayNames[static_cast<int>(way)] << ": " << t.as_asked << " of " << t.runs
            << " as asked; codes";
    for (const auto& [c, n] : t.codes) summary << " " << c << "x" << n;
    summary << "\n";
  }
  std::cout << "seed " << seed << "\n" << summary.str();
  EXPECT_EQ(as_asked, kRuns) << "seed " << seed << "\n" << summary.str() << faults.str();
}

}  // namespace
}  // namespace kinlume::e2e
