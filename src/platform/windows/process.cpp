// Process-level facilities: the command line, the executable's path, detached launches.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/windows/com/com_apartment.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform {
namespace {

Error last_error() { return fail(os_error_text(static_cast<int>(::GetLastError()))); }

bool has_separator(std::string_view path) {
  return path.find_first_of("\\/") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(windows::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

Result<std::string> executable_path() {
  // Long paths exceed MAX_PATH: the buffer grows until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return last_error();
    if (length < buffer.size()) {
      buffer.resize(length);
      return windows::narrow(buffer);
    }
    if (buffer.size() >= 32768) return fail(os_error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> start_path(std::string_view argv0) {
  // A path that names a folder is made absolute against the folder the program started
  // in (the ".exe" that Windows adds when looking for it included). A bare name was found
  // by Windows' own search, which begins with the folder of the starting program and
  // does not follow PATH in order, so the running module's path is the file it found;
  // Windows keeps that file in place while it runs.
  if (has_separator(argv0)) {
    const std::wstring wide = windows::widen(argv0);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size != 0) {
      std::wstring full(size, L'\0');
      const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
      if (length != 0 && length < size) {
        full.resize(length);
        std::filesystem::path path(full);
        std::error_code ec;
        if (!path.has_extension() && !std::filesystem::exists(path, ec)) path += L".exe";
        return utf8_of(path);
      }
    }
  }
  return executable_path();
}

Result<void> launch_detached(const std::string& program, const std::vector<std::string>& args) {
  // The program's own name comes first on its command line, always quoted (a path
  // can't hold a quote); the arguments follow with the runtime's quoting, so the child's
  // argv is exactly `args`.
  std::string line = "\"" + program + "\"";
  if (!args.empty()) line += " " + join_windows_command_line(args);
  std::wstring wide_line = windows::widen(line);
  const std::wstring wide_program = windows::widen(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A bare name is looked up by Windows' search; a path is taken as it is. No handles
  // are inherited, and the new process group keeps our console's Ctrl+C away from it.
  if (!::CreateProcessW(has_separator(program) ? wide_program.c_str() : nullptr,
                        wide_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &process)) {
    return fail(program + ": " + os_error_text(static_cast<int>(::GetLastError())));
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

Result<void> start_installer(const std::string& program, const std::string& parameters) {
  const std::wstring file = windows::widen(program);
  const std::wstring text = windows::widen(parameters);
  // The shell may hand the request to its extensions, which want COM on the calling
  // thread (a pool thread here); OLE1 DDE is not wanted.
  HINSTANCE result = nullptr;
  {
    const auto apartment = windows::ComApartment::single_threaded();
    // The shell starts the installer as the desktop would (elevation prompts included):
    // no owner window, no working folder of its own (it inherits ours), shown normally.
    result = ::ShellExecuteW(nullptr, L"open", file.c_str(),
                             text.empty() ? nullptr : text.c_str(), nullptr, SW_SHOW);
  }
  // Values up to 32 are the shell's error codes.
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code <= 32) return fail(program + ": the shell could not start it (code " +
                              std::to_string(code) + ")");
  return {};
}

}  // namespace kinlume::platform
