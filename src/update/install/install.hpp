#pragma once
// install/: from a verified package to a started installer (kind, folder, unpacking, arguments).
// Handing a verified package to the Windows installer: recognise it, name it (or unpack
// it) in its fresh private folder, build the installer's parameters, run the host's exit clean-up, start
// the installer and end the process.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/pending_update.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::update {

// What the process's environment says at the moment of installing.
struct InstallEnvironment {
  // Where the update folder is made (the system's temporary folder).
  std::filesystem::path temp_dir;
  // The SYSTEMROOT environment variable, if set.
  std::optional<std::string> systemroot;
  // The system's own folder of programs, where it has one (platform::system_folder).
  std::optional<std::string> system_folder;
};

// The environment of the running process: its temporary folder, SYSTEMROOT and the
// system folder.
Result<InstallEnvironment> process_install_environment();

// Ends the process at once with `code`, without running the host's normal shutdown
// (which the pre-exit hook stands in for); standard streams are flushed first.
[[noreturn]] void exit_immediately(int code);

// The arguments the new version is started with: the program's own, without its path.
std::span<const std::string> relaunch_arguments(const UpdaterContext& host);

// Every hand-over: the host's pre-exit hook and `start_installer` through the host's
// hand_over, then the process ends with code 0 through the host's exit_process (at once
// when it has none). Fails with kProgramEnding, having done nothing, once the program has
// begun to end.
Result<void> hand_over(const UpdaterContext& host, const std::function<void()>& start_installer);

// The folder an installation puts its files in: the package's own download folder the
// first time, a fresh one in `environment.temp_dir` for every later installation of the
// same package. Errors are the system's I/O texts.
Result<std::filesystem::path> installation_folder(VerifiedPackage& package,
                                                  const PendingUpdate& update,
                                                  const UpdaterContext& host,
                                                  const InstallEnvironment& environment);

// Fails before the hand-over with the texts of the steps. Then it runs the host's pre-exit
// hook, starts the installer with the host's launcher (its result is not examined) and
// ends the process with code 0 through the host's exit_process; when that returns (the
// host ends through its event loop, or a test), so does this.
Result<void> install_package(const PendingUpdate& update, VerifiedPackage& package,
                             const UpdaterContext& host, const InstallEnvironment& environment);

}  // namespace kinlume::update
