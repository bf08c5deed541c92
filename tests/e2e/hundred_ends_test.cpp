// A hundred ends in a row, at random moments, while an update check hangs on a server
// that accepts and never answers: every way of ending must give its own exit code every
// time. Before the host ended in a fixed order, about one end in forty crashed here
// (pool threads still inside libcurl and OpenSSL while the exit handlers tore them down).
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "host_process.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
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

// Two hosts at a time, each lane with its own hanging server and update routes (and each
// run its own data folder): the hundred ends take half as long, and each host starts on a
// busy machine.
constexpr int kLanes = 2;

struct Lane {
  int index = 0;
  SilentListener silent;
  std::atomic<std::size_t> package_after{0};
  std::atomic<int> package_delay{0};
};

struct Outcome {
  Way way;
  std::optional<int> code;
  std::string fault;  // empty: as asked
};

class HundredEnds : public ::testing::Test {
 protected:
  HundredEnds() {
    package_ = update::testing::bytes_of("MZ a small installer");
    for (int i = 0; i < kLanes; ++i) {
      lanes_.push_back(std::make_unique<Lane>());
      Lane& lane = *lanes_.back();
      lane.index = i;
      // The update that the hand-over installs: found at once, its package held back
      // until the run's own stalled check is in flight, then sent at a random moment.
      const std::string package_path = "/package-" + std::to_string(i) + ".exe";
      json manifest = {
          {"version", "0.2.0"},
          {"platforms",
           {{"linux-x86_64",
             {{"url", server_.url(package_path)}, {"signature", key_.sign(package_, false)}}}}}};
      server_.route("/manifest-" + std::to_string(i), HttpsServer::reply(200, manifest.dump()));
      server_.route(
          package_path, [this, &lane](const httplib::Request&, httplib::Response& response) {
            wait_accepted(lane.silent, lane.package_after.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(lane.package_delay.load()));
            response.set_content(std::string(package_.begin(), package_.end()),
                                 "application/octet-stream");
          });
    }
  }

  HostOptions options(const Lane& lane, Way way, int run, const std::string& data,
                      const std::string& temp) const {
    const std::string endpoint = way == Way::HandOver
                                     ? server_.url("/manifest-" + std::to_string(lane.index))
                                     : lane.silent.url("/{{target}}/{{arch}}");
    json section = {{"endpoints", {endpoint}}, {"pubkey", key_.public_key_base64()}};
    return {.data_home = data,
            .args = {"--run", std::to_string(run)},
            .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                    {"KINLUME_TEST_CA_FILE", ca_.pem_file().string()},
                    {"KINLUME_TEST_LAUNCH_LOG", temp + "/launch.json"},
                    {"TMPDIR", temp}}};
  }

  // One run: start, wait as chosen, end the chosen way, and compare.
  Outcome end_once(Lane& lane, int run, std::mt19937& random, std::string& log) {
    const Way way = static_cast<Way>(run % 4);
    const int delay = std::uniform_int_distribution<int>(0, 400)(random);
    const bool after_check = std::bernoulli_distribution(0.5)(random);
    // Each run a fresh installation: a page that handed 0.2.0 over once would not hand the
    // same version over again by itself at its next start.
    TempDir data, temp;
    const std::size_t before = lane.silent.accepted();
    lane.package_after = before;
    lane.package_delay = delay;

    Outcome outcome{way, std::nullopt, {}};
    HostProcess host(options(lane, way, run, data.path(), temp.path()));
    int expected = 0;
    if (!host.wait_for(kBridgeReady, 60s)) {
      outcome.fault = "the bridge never came";
    } else {
      if (way == Way::HandOver) {
        // A check of its own that hangs in a proxy that never answers; the package goes
        // out once it is in flight.
        host.eval_ending(
            invoke_later("plugin:updater|check", "{proxy: '" + lane.silent.proxy_url() + "'}"));
      } else {
        // Half the ends come once the start-up check is known to hang, the others at any
        // moment, also before it has started.
        if (after_check && !wait_accepted(lane.silent, before)) {
          outcome.fault = "the start-up check never reached the server";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      switch (way) {
        case Way::CloseWindow:
          host.close_window();
          break;
        case Way::Exit:
          expected = std::uniform_int_distribution<int>(1, 120)(random);
          host.eval_ending(
              invoke_later("plugin:process|exit", "{code: " + std::to_string(expected) + "}"));
          break;
        case Way::Restart:
          host.eval_ending(invoke_later("plugin:process|restart"));
          break;
        case Way::HandOver:
          break;
      }
      outcome.code = host.wait_exit(60s);
    }

    std::string& fault = outcome.fault;
    if (fault.empty() && !outcome.code) fault = "did not end";
    if (fault.empty() && *outcome.code != expected) {
      fault = "ended with " + std::to_string(*outcome.code) + ", not " + std::to_string(expected);
    }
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
    if (!fault.empty()) {
      std::ostringstream line;
      line << "run " << run << " (" << kWayNames[static_cast<int>(way)] << ", "
           << (after_check ? "after the check started, " : "") << delay << " ms): " << fault << "\n"
           << host.stderr_text().substr(0, 4000) << "\n";
      log += line.str();
    }
    return outcome;
  }

  TestCa ca_;
  HttpsServer server_{ca_};
  update::testing::MinisignKey key_;
  update::testing::Bytes package_;
  std::vector<std::unique_ptr<Lane>> lanes_;
};

TEST_F(HundredEnds, EveryEndGivesItsCodeWhileACheckHangs) {
  const unsigned seed = std::random_device{}();
  std::vector<Outcome> outcomes(kRuns);
  std::vector<std::string> logs(kLanes);
  std::vector<std::thread> lanes;
  for (int l = 0; l < kLanes; ++l) {
    lanes.emplace_back([&, l] {
      std::mt19937 random(seed + static_cast<unsigned>(l));
      for (int run = l; run < kRuns; run += kLanes) {
        outcomes[run] = end_once(*lanes_[l], run, random, logs[l]);
      }
    });
  }
  for (auto& t : lanes) t.join();

  struct Tally {
    int runs = 0;
    int as_asked = 0;
  };
  std::map<Way, Tally> tally;
  int as_asked = 0;
  for (const Outcome& o : outcomes) {
    ++tally[o.way].runs;
    if (o.fault.empty()) {
      ++tally[o.way].as_asked;
      ++as_asked;
    }
  }
  std::ostringstream summary;
  for (const auto& [way, t] : tally) {
    summary << kWayNames[static_cast<int>(way)] << ": " << t.as_asked << " of " << t.runs
            << " as asked\n";
  }
  std::cout << "seed " << seed << "\n" << summary.str();
  std::string faults;
  for (const auto& log : logs) faults += log;
  EXPECT_EQ(as_asked, kRuns) << "seed " << seed << "\n" << summary.str() << faults;
}

}  // namespace
}  // namespace kinlume::e2e
