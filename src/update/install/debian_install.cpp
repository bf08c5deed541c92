#include "update/install/debian_install.hpp"

#include <string>
#include <vector>

#include "update/install/update_folder.hpp"

namespace kinlume::update {

Result<void> install_debian_package(const PendingUpdate& update, VerifiedPackage& package,
                                    const UpdaterContext& host,
                                    const InstallEnvironment& environment) {
  if (!host.find_program || !host.launch_then || !host.executable_path) {
    return fail("no launcher to start the installer with");
  }
  // Both are looked for before anything is written: without either nothing could install
  // the package, and the program goes on as it was. Their full paths are handed over, so
  // what runs is what was found.
  const auto pkexec = host.find_program("pkexec");
  if (!pkexec) {
    return fail(
        "the update can't be installed: pkexec, which asks for the permission to "
        "install it, was not found");
  }
  const auto apt_get = host.find_program("apt-get");
  if (!apt_get) return fail("the update can't be installed: apt-get was not found");
  // The path is read now: once the package is installed it names the new version.
  auto executable = host.executable_path();
  if (!executable) return std::move(executable).take_error();

  auto folder = installation_folder(package, update, host, environment);
  if (!folder) return std::move(folder).take_error();
  auto written =
      name_installer_file(*folder, host.app_name, update.version, ".deb", package.file());
  if (!written) return std::move(written).take_error();

  // apt-get takes a local package only by a path with a "/"; the update folder lies in the
  // absolute temporary folder. Each item is one argument: nothing is read by a shell.
  const platform::Command installer{*pkexec,
                                    {*apt_get, "install", "--reinstall", "-y", written->string()}};
  const auto relaunch = relaunch_arguments(host);
  const platform::Command program{*executable, {relaunch.begin(), relaunch.end()}};

  // From here on the process ends whatever happens, as with a Windows installer.
  if (host.pre_exit) host.pre_exit();
  (void)host.launch_then(installer, program);
  end_after_hand_over(host);
  return {};
}

}  // namespace kinlume::update
