// The installer hand-over without the download, for the installer tests: the parameters
// the update service builds (install_params.hpp, the same escaping of the relaunch
// arguments) handed to an NSIS installer or to msiexec through the shell, as the service
// does; unlike the service it waits for the installer and ends with its exit code.
//
//   kinlume_installer_handover nsis|msi passive|quiet|basicUi <installer> [relaunch arguments...]
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/windows/wide_string.hpp"
#include "update/install/install_params.hpp"

using kinlume::platform::windows::widen;
using kinlume::update::InstallMode;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kinlume_installer_handover nsis|msi passive|quiet|basicUi <installer> [args...]\n";
    return 2;
  }
  const std::string_view kind = argv[1], mode_name = argv[2];
  const InstallMode mode = mode_name == "quiet"     ? InstallMode::Quiet
                           : mode_name == "basicUi" ? InstallMode::BasicUi
                                                    : InstallMode::Passive;
  const std::string installer = argv[3];
  const std::vector<std::string> relaunch(argv + 4, argv + argc);
  std::string program, parameters;
  if (kind == "msi") {
    const char* root = std::getenv("SYSTEMROOT");
    program = kinlume::update::msiexec_program(root ? std::optional<std::string>(root) : std::nullopt,
                                               kinlume::platform::system_folder());
    parameters = kinlume::update::msi_parameters(mode, installer, relaunch, {});
  } else {
    program = installer;
    parameters = kinlume::update::nsis_parameters(mode, relaunch, {});
  }
  std::cerr << "handover: " << program << " " << parameters << std::endl;
  const std::wstring wide_program = widen(program), wide_parameters = widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = wide_program.c_str();
  info.lpParameters = wide_parameters.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    std::cerr << "handover: ShellExecuteExW failed: " << GetLastError() << std::endl;
    return 3;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
