#include "update/install/debian_install.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "update/install/debian_version.hpp"
#include "update/install/update_folder.hpp"

namespace kinlume::update {
namespace {

// The system's own programs, by their fixed paths, never looked up on PATH: the user's
// profile puts ~/.local/bin first, where any program of the user could plant an apt-get
// that pkexec would then run as root once the parent approves.
constexpr std::string_view kPkexec = "/usr/bin/pkexec";
constexpr std::string_view kAptGet = "/usr/bin/apt-get";
constexpr std::string_view kDpkgDeb = "/usr/bin/dpkg-deb";
// Two short lines; anything longer is not what was asked for.
constexpr std::size_t kFieldsLimit = 4096;

// The package's own name and version, read by the system's dpkg-deb (which apt hands
// the package to anyway), so no second reader of the format lives in the program.
Result<void> check_control_fields(const std::filesystem::path& file, const PendingUpdate& update,
                                  const UpdaterContext& host) {
  const platform::Command show{
      std::string(kDpkgDeb), {"--show", "--showformat=${Package}\\n${Version}\\n", file.string()}};
  auto fields = host.read_output(show);
  if (!fields) {
    return fail("the update can't be installed: its package could not be read (" +
                fields.error() + ")");
  }
  const std::string& text = *fields;
  const std::size_t first = text.find('\n');
  const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos || second + 1 != text.size()) {
    return fail("the update can't be installed: its package has no name and version");
  }
  const std::string name = text.substr(0, first);
  const std::string version = text.substr(first + 1, second - first - 1);
  if (name != host.debian_package || !package_carries_version(version, update.version)) {
    // Installing it would never leave the offered version installed, and every start
    // would offer it again.
    return fail("the update can't be installed: the package holds " + name + " " + version +
                ", not " + host.debian_package + " " + update.version);
  }
  return {};
}

}  // namespace

Result<void> install_debian_package(const PendingUpdate& update, VerifiedPackage& package,
                                    const UpdaterContext& host,
                                    const InstallEnvironment& environment) {
  if (!host.program_present || !host.read_output || !host.launch_then ||
      !host.executable_path) {
    return fail("no launcher to start the installer with");
  }
  // Both are looked for before anything is written: without either nothing could install
  // the package, and the program goes on as it was.
  if (!host.program_present(std::string(kPkexec))) {
    return fail(
        "the update can't be installed: pkexec, which asks for the permission to "
        "install it, was not found");
  }
  if (!host.program_present(std::string(kAptGet))) {
    return fail("the update can't be installed: apt-get was not found");
  }
  // The path the program was started by: once the package is installed it names the new
  // version (the running executable's own path then names a deleted file).
  auto executable = host.executable_path();
  if (!executable) return std::move(executable).take_error();

  auto folder = installation_folder(package, update, host, environment);
  if (!folder) return std::move(folder).take_error();
  auto written =
      name_installer_file(*folder, host.app_name, update.version, ".deb", package.file());
  if (!written) return std::move(written).take_error();
  if (auto checked = check_control_fields(*written, update, host); !checked) {
    // A refused package leaves nothing behind in its private folder.
    std::error_code ignored;
    std::filesystem::remove(*written, ignored);
    std::filesystem::remove(*folder, ignored);
    return checked;
  }

  // apt-get takes a local package only by a path with a "/"; the update folder lies in the
  // absolute temporary folder. Each item is one argument: nothing is read by a shell.
  // --no-remove: a package that would remove others is refused instead of removing them
  // without a word.
  const platform::Command installer{
      std::string(kPkexec),
      {std::string(kAptGet), "install", "--reinstall", "--no-remove", "-y", written->string()}};
  const auto relaunch = relaunch_arguments(host);
  const platform::Command program{*executable, {relaunch.begin(), relaunch.end()}};

  return hand_over(host, [&] { (void)host.launch_then(installer, program); });
}

}  // namespace kinlume::update
