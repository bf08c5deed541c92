#include "update/install/install.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/utf8_path.hpp"
#include "platform/files.hpp"
#include "update/install/debian_install.hpp"
#include "update/install/install_params.hpp"
#include "update/install/installer_kind.hpp"
#include "update/install/update_folder.hpp"
#include "update/install/zip_unpack.hpp"

namespace kinlume::update {

Result<InstallEnvironment> process_install_environment() {
  InstallEnvironment environment;
  // Absolute, since the MSI path is handed to msiexec as a full path.
  auto temp = platform::temp_folder();
  if (!temp) return std::move(temp).take_error();
  environment.temp_dir = std::move(*temp);
  environment.systemroot = platform::get_environment("SYSTEMROOT");
  environment.system_folder = platform::system_folder();
  return environment;
}

void exit_immediately(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

std::span<const std::string> relaunch_arguments(const UpdaterContext& host) {
  std::span<const std::string> relaunch(host.args);
  if (!relaunch.empty()) relaunch = relaunch.subspan(1);
  return relaunch;
}

Result<void> hand_over(const UpdaterContext& host, const std::function<void()>& start_installer) {
  // From the pre-exit hook on the process ends whatever happens: the host's clean-up runs
  // first, since its normal shutdown will not.
  const auto start = [&] {
    if (host.pre_exit) host.pre_exit();
    start_installer();
  };
  if (!host.hand_over) {
    start();
  } else if (!host.hand_over(start)) {
    return fail(std::string(kProgramEnding));
  }
  if (host.exit_process) {
    host.exit_process(0);
  } else {
    exit_immediately(0);
  }
  return {};
}

Result<std::filesystem::path> installation_folder(VerifiedPackage& package,
                                                  const PendingUpdate& update,
                                                  const UpdaterContext& host,
                                                  const InstallEnvironment& environment) {
  if (auto own = package.take_folder()) return *own;
  // Should the temporary folder now lie on another file system than the package's file,
  // naming the file there copies it instead of linking it.
  return create_update_folder(environment.temp_dir, host.app_name, update.version);
}

Result<void> install_package(const PendingUpdate& update, VerifiedPackage& package,
                             const UpdaterContext& host, const InstallEnvironment& environment) {
  // Without a way to start the installer the hand-over would end the program for nothing.
  if (!host.launcher) return fail("no launcher to start the installer with");
  auto kind = recognise_installer(package.head(), host.identity.os);
  if (!kind) return std::move(kind).take_error();
  if (*kind == InstallerKind::Deb)
    return install_debian_package(update, package, host, environment);

  auto folder = installation_folder(package, update, host, environment);
  if (!folder) return std::move(folder).take_error();

  std::filesystem::path installer;
  InstallerKind installer_kind = *kind;
  if (*kind == InstallerKind::Zip) {
    // libzip reads the archive from a read-only mapping of the verified file.
    auto mapping = package.file().map();
    if (!mapping) return std::move(mapping).take_error();
    if (auto unpacked = unpack_zip(mapping->bytes(), *folder); !unpacked) return unpacked;
    auto found = find_unpacked_installer(*folder);
    if (!found) return std::move(found).take_error();
    installer = found->path;
    installer_kind = found->kind;
  } else {
    const char* extension = *kind == InstallerKind::Msi ? ".msi" : ".exe";
    auto named = name_installer_file(*folder, host.app_name, update.version, extension,
                                     package.file());
    if (!named) return std::move(named).take_error();
    installer = *named;
  }

  const WindowsConfig& windows = update.windows;
  // The program's own path is not passed on; the rest relaunches the new version.
  const std::span<const std::string> relaunch = relaunch_arguments(host);

  std::string program;
  std::string parameters;
  if (installer_kind == InstallerKind::Msi) {
    program = msiexec_program(environment.systemroot, environment.system_folder);
    parameters =
        msi_parameters(windows.install_mode, utf8_of(installer), relaunch, windows.installer_args);
  } else {
    program = utf8_of(installer);
    parameters = nsis_parameters(windows.install_mode, relaunch, windows.installer_args);
  }

  // The installer gets one parameter text, as Windows hands it over (ShellExecuteW).
  return hand_over(host, [&] { (void)host.launcher(program, parameters); });
}

}  // namespace kinlume::update
