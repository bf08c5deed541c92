#pragma once
// This program's process, free of any window: how it starts (library search, command line,
// its own path), its environment, and the programs it starts. One implementation per OS
// (src/platform/<os>/).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kinlume::platform {

// The first call of the program, before anything loads a library: on Windows every
// library loaded by name from then on comes from the system folder only, never from the
// program's folder, the current folder or PATH, where a planted DLL of the same name would
// be taken first (the WebView2 runtime is loaded by its full path). Nothing on Linux, where
// libraries come from the system's fixed paths.
void restrict_library_search();
// The program's command line as UTF-8 texts, program path first: argv on Linux; on
// Windows the system's wide command line (GetCommandLineW, split by CommandLineToArgvW),
// since main's argv there is in the ANSI code page and loses what it can't hold.
std::vector<std::string> program_arguments(int argc, char** argv);
// The running executable's file (/proc/self/exe, GetModuleFileNameW): on Linux, once
// that file is replaced on disk it names a deleted file.
Result<std::string> executable_path();
// The path the program was started from, resolved at start so that a later change of
// folder does not matter: argv[0] made absolute, or, without a slash, looked up in PATH
// as the starting shell did; the running executable's path when neither works. After an
// update has replaced the file, this path names the new one.
Result<std::string> start_path(std::string_view argv0);
// Sets a variable of this process's environment (UTF-8 name and value), for the libraries
// that read it later, such as the web view's loader; replaces an earlier value.
void set_environment(const std::string& name, const std::string& value);
// A variable of this process's environment as UTF-8, when it is set.
std::optional<std::string> get_environment(const std::string& name);
// The system's own folder of programs, as the system reports it (GetSystemDirectoryW on
// Windows: "C:\Windows\System32"); none on Linux, where programs are named by fixed paths.
std::optional<std::string> system_folder();

// Starts a program detached, without a shell, and does not wait for it. Replaceable
// by tests to capture the call.
using Launcher =
    std::function<Result<void>(const std::string& program, const std::vector<std::string>& args)>;
Result<void> launch_detached(const std::string& program, const std::vector<std::string>& args);

// Starts an installer with its parameter text, the one text Windows hands a program, and
// does not wait for it. Windows: ShellExecuteW("open", program, parameters, SW_SHOW); the
// call's outcome says only whether the shell took the request. Elsewhere: the text is
// split as a Windows program's runtime splits it and the program started detached.
// Replaceable by tests to capture the call.
using InstallerLauncher =
    std::function<Result<void>(const std::string& program, const std::string& parameters)>;
Result<void> start_installer(const std::string& program, const std::string& parameters);

// A program, by absolute path, and its arguments (without the program itself).
struct Command {
  std::string program;
  std::vector<std::string> args;
};
// Starts `first` detached, without a shell, and once it has ended, whatever its outcome,
// starts `then` in its place; does not wait for either. A system package installer is
// handed over this way so that the program comes back after it, new or old.
Result<void> launch_detached_then(const Command& first, const Command& then);
// Runs `command` (by absolute path, without a shell, with a fixed minimal environment,
// nothing on its standard input and only its standard output kept) to its end and hands
// back what it printed. An error names the program and how it failed or ended; output
// longer than `limit` is an error too.
Result<std::string> read_program_output(const Command& command, std::size_t limit);

}  // namespace kinlume::platform
