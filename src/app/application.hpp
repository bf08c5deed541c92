#pragma once
// The running program: one object that owns the platform (window system and event loop),
// the bridge with its services, the task pool and the updater, and ends them in one
// written-down order once the event loop has ended:
//
//   1. stop taking pool work: nothing new starts, and results still on their way to the
//      main thread are dropped (the loop is gone);
//   2. cancel what runs: every transfer in flight sees the stop flag at its next progress
//      report and gives up, so no end waits for a slow server;
//   3. join the pool threads, waiting at most kPoolJoinLimit;
//   4. tear down the bridge (its exit clean-up first) and with it the services;
//   5. tear down the platform;
//   6. start the new copy when a restart was asked for, and return the exit code.
//
// Should a pool thread still run after step 3, the process ends at step 6 with _Exit
// instead of returning: returning would run the libraries' exit handlers (OpenSSL's among
// them) under that thread's feet.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hooks.hpp"
#include "app/renderer_losses.hpp"
#include "host/services/opener.hpp"
#include "host/services/process.hpp"

namespace kinlume {
class TaskPool;
}
namespace kinlume::bridge {
class Bridge;
}
namespace kinlume::assets {
class AssetTable;
}
namespace kinlume::platform {
class Platform;
}

namespace kinlume::app {

class LoopGate;

inline constexpr std::chrono::milliseconds kPoolJoinLimit{5000};

class Application {
 public:
  // `args` is the full command line, program path first; `hooks` what the entry point adds
  // (none for the program itself).
  explicit Application(std::vector<std::string> args, Hooks hooks = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Starts, runs the event loop until the program ends, ends everything in the order
  // above and gives the process exit code. Call once, on the main thread.
  int run();

 private:
  // Everything before the loop; a fatal exit code, or 0 to go on.
  int start();
  // The first Ready event: the main window, then the start-up hook. A fatal exit code,
  // or 0.
  int on_ready();
  // The written order above; returns the exit code (or never returns, see above).
  int end(int loop_code, int setup_failure);

  std::vector<std::string> args_;
  Hooks hooks_;
  // What the window hook gave back: run once the loop has ended.
  std::function<void()> window_hook_end_;
  // Where a restart starts the program again: argv[0] as resolved at start.
  std::string start_path_;
  const assets::AssetTable* assets_ = nullptr;  // the embedded page, built at start
  std::unique_ptr<platform::Platform> platform_;
  std::shared_ptr<LoopGate> gate_;
  services::ExitSequence exit_sequence_;
  std::shared_ptr<bridge::Bridge> bridge_;
  // How links reach the desktop: the link-opening service's and new windows' way out.
  services::OpenerLauncher opener_launcher_;
  // The renderer's recent losses (main thread only).
  RendererLosses renderer_losses_;
  // Seen by every transfer of the updater (HttpOptions::stop).
  std::shared_ptr<std::atomic<bool>> stop_transfers_ = std::make_shared<std::atomic<bool>>(false);
  // Declared last, so that even without end() it is joined before anything it may use
  // is destroyed.
  std::unique_ptr<TaskPool> pool_;
};

}  // namespace kinlume::app
