#pragma once
// What the running host gives the update service and its commands: the background pool,
// the build identity, and the few process facilities they use. The host fills it once,
// in the start-up hook; everything that belongs to the running program (rather than to
// one update) is read from here, never copied into a pending update. Tests fill it with
// their own pool, identity, executable path, launcher and exit.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/task_pool.hpp"
#include "platform/process.hpp"
#include "update/check/build_identity.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {

// What a hand-over answers when the program began to end before it could start anything.
inline constexpr std::string_view kProgramEnding = "the program is ending";

struct UpdaterContext {
  // Network and file work runs here, never on the main thread. Owned by the host and
  // outliving every task: a task must never hold the last reference to its own pool,
  // whose destructor joins the worker threads.
  TaskPool* pool = nullptr;
  BuildIdentity identity;
  std::string app_name;           // from the package information
  std::vector<std::string> args;  // the program's command line, program path first
  // The host's exit clean-up (empties the pages' resource tables), run by the installer
  // hand-over. It may run on a pool thread.
  std::function<void()> pre_exit;
  // The running executable's path; an error carries the system's I/O text.
  std::function<Result<std::string>()> executable_path;
  // Test builds only: extra trust anchors for local update servers (HttpOptions).
  std::optional<std::string> extra_ca_file;
  // Connect and no-progress limits, manifest and package caps; tests shorten them.
  TransferLimits limits;
  // Set by the host when the program ends; every transfer watches it (HttpOptions::stop).
  std::shared_ptr<const std::atomic<bool>> stop;
  // Starts an installer with its parameter text (the OS layer's start_installer).
  platform::InstallerLauncher launcher;
  // Ends the process with the code (ends it at once when empty). May be called on a pool
  // thread.
  std::function<void(int code)> exit_process;
  // Runs `start` (the pre-exit hook and the installer's start) unless the program has
  // begun to end (its window is closing or gone), and holds the end back while it runs,
  // so an installer starts before the window goes or not at all. Returns whether `start`
  // ran. Unset: `start` runs.
  std::function<bool(const std::function<void()>& start)> hand_over;
  // Linux builds hand a Debian package to the system's package installer (the OS layer's
  // functions): the package's name in Debian's archive ("kinlume"); whether a system program
  // is there at its fixed path; running one to read what it prints (its control fields);
  // starting the installer, followed by the program itself.
  std::string debian_package;
  std::function<bool(const std::string& path)> program_present;
  std::function<Result<std::string>(const platform::Command& command)> read_output;
  std::function<Result<void>(const platform::Command& installer, const platform::Command& then)>
      launch_then;
};

}  // namespace kinlume::update
