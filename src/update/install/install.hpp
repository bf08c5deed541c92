#pragma once
// install/: from a verified package to a started installer (kind, folder, unpacking, arguments).
// Handing a verified package to the Windows installer: recognise it, put it into a fresh
// private folder, build the installer's parameters, run the host's exit clean-up, start
// the installer and end the process.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.hpp"
#include "platform/platform.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"

namespace kinlume::update {

struct InstallEnvironment {
  // Where the update folder is made (the system's temporary folder).
  std::filesystem::path temp_dir;
  // The SYSTEMROOT environment variable, if set.
  std::optional<std::string> systemroot;
  // Starts a program detached with its arguments; its result is not examined.
  std::function<Result<void>(const std::string& program, const std::vector<std::string>& args)>
      launcher;
  // Ends the process. Only returns in tests.
  std::function<void(int code)> exit_process;
  // The build identity's operating system; "linux" adds Debian packages (debian_install).
  std::string os;
  // Linux builds: finds a program on the search path; starts the system's package
  // installer and, once it has ended, the program again; the running executable's path.
  std::function<std::optional<std::string>(std::string_view name)> find_program;
  std::function<Result<void>(const platform::Command& installer, const platform::Command& then)>
      launch_then;
  std::function<Result<std::string>()> executable_path;
};

// The environment of the running process: its temporary folder and SYSTEMROOT.
Result<InstallEnvironment> process_install_environment();

// Ends the process at once with `code`, without running the host's normal shutdown
// (which the pre-exit hook stands in for); standard streams are flushed first.
[[noreturn]] void exit_immediately(int code);

// The arguments the new version is started with: the program's own, without its path.
std::span<const std::string> relaunch_arguments(const PendingUpdate& update);

// The end of every hand-over: the process ends with code 0 (in tests: exit_process).
void end_after_hand_over(const InstallEnvironment& environment);

// Fails before the hand-over with the texts of the steps; once the installer has been
// started (or its start failed) the process ends with code 0 and this never returns,
// unless the environment's exit_process does.
Result<void> install_package(const PendingUpdate& update, const VerifiedPackage& package,
                             const InstallEnvironment& environment);

}  // namespace kinlume::update
