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

#include "host/result.hpp"
#include "host/task_pool.hpp"
#include "platform/platform.hpp"
#include "update/check/build_identity.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {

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
  // Starts a program detached with its parameters (the OS layer's launcher).
  std::function<Result<void>(const std::string& program, const std::vector<std::string>& args)>
      launcher;
  // Ends the process with the code (ends it at once when empty). May be called on a pool
  // thread.
  std::function<void(int code)> exit_process;
  // Linux builds hand a Debian package to the system's package installer: found on the
  // search path, started, and followed by the program itself (the OS layer's functions).
  std::function<std::optional<std::string>(std::string_view name)> find_program;
  std::function<Result<void>(const platform::Command& installer, const platform::Command& then)>
      launch_then;
};

}  // namespace kinlume::update
