#include "update/install/install_params.hpp"

#include <cctype>

#include "platform/command_line.hpp"

namespace kinlume::update {
namespace {

void append_item(std::string& out, std::string_view item) {
  if (!out.empty()) out.push_back(' ');
  out.append(item);
}

}  // namespace

std::vector<std::string> nsis_switches(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return {};
    case InstallMode::Quiet:
      return {"/S", "/R"};
    case InstallMode::Passive:
      break;
  }
  return {"/P", "/R"};
}

std::string msiexec_switch(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "/qb+";
    case InstallMode::Quiet:
      return "/quiet";
    case InstallMode::Passive:
      break;
  }
  return "/passive";
}

// Quotes and backslashes follow the C runtime's argument splitting, which the NSIS
// installer's relaunch uses: backslashes only escape when a quote follows them.
std::string escape_nsis_argument(std::string_view arg) {
  // A slash encloses too, so that no argument reads as one of the installer's own switches.
  return platform::quote_windows_argument(arg, " \t/");
}

// The arguments end up inside the quoted LAUNCHAPPARGS property, where msiexec reads a
// doubled quote as one quote; so quotes are doubled twice over.
std::string escape_msi_argument(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"') {
      escaped.append("\"\"\"\"");
    } else {
      escaped.push_back(c);
    }
  }
  const std::size_t equals = escaped.find('=');
  if (escaped.front() == '-' && equals != std::string::npos) {
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

std::string nsis_parameters(InstallMode mode, std::span<const std::string> relaunch_args,
                            std::span<const std::string> installer_args) {
  std::string out;
  for (const auto& item : nsis_switches(mode)) append_item(out, item);
  append_item(out, "/UPDATE");
  append_item(out, "/ARGS");
  for (const auto& arg : relaunch_args) append_item(out, escape_nsis_argument(arg));
  for (const auto& arg : installer_args) append_item(out, arg);
  return out;
}

std::string msi_parameters(InstallMode mode, std::string_view msi_path,
                           std::span<const std::string> relaunch_args,
                           std::span<const std::string> installer_args) {
  std::string out = "/i";
  append_item(out, "\"" + std::string(msi_path) + "\"");
  append_item(out, msiexec_switch(mode));
  append_item(out, "/promptrestart");
  for (const auto& arg : installer_args) append_item(out, arg);
  append_item(out, "AUTOLAUNCHAPP=True");
  std::string launch_args;
  for (const auto& arg : relaunch_args) {
    if (!launch_args.empty()) launch_args.push_back(' ');
    launch_args.append(escape_msi_argument(arg));
  }
  append_item(out, "LAUNCHAPPARGS=\"" + launch_args + "\"");
  return out;
}

namespace {

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

// A path that names the same place whatever the current drive and folder: "C:\..." or a
// UNC path "\\server\share...". "C:Windows" and "\Windows" depend on the current folder.
bool is_fully_qualified_windows_path(std::string_view path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && is_windows_separator(path[2]);
  const bool unc = path.size() >= 3 && is_windows_separator(path[0]) &&
                   is_windows_separator(path[1]) && !is_windows_separator(path[2]);
  return drive || unc;
}

}  // namespace

std::string msiexec_program(const std::optional<std::string>& systemroot,
                            const std::optional<std::string>& system_folder) {
  if (systemroot && is_fully_qualified_windows_path(*systemroot)) {
    return *systemroot + "\\System32\\msiexec.exe";
  }
  // Unset, empty or relative, SYSTEMROOT would name an msiexec.exe in whatever folder is
  // current: the system's own folder instead, as the system reports it.
  if (system_folder && is_fully_qualified_windows_path(*system_folder)) {
    return *system_folder + "\\msiexec.exe";
  }
  return "msiexec.exe";
}

}  // namespace kinlume::update
