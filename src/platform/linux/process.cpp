// Process-level facilities: executable path, detached launches.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace kinlume::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

Result<std::string> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path.string();
}

namespace {

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    const auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // An empty entry is the current folder, as for execvp().
    std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::absolute(candidate, ec);
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

Result<std::string> start_path(std::string_view argv0) {
  if (argv0.find('/') != std::string_view::npos) {
    std::error_code ec;
    // Not canonical: a link that was started stays the link, so a restart follows it to
    // wherever it points then.
    auto absolute = std::filesystem::absolute(std::filesystem::path(argv0), ec);
    if (!ec) return absolute.lexically_normal().string();
  } else if (!argv0.empty()) {
    if (auto found = find_in_path(argv0)) return found->lexically_normal().string();
  }
  return executable_path();
}

Result<void> launch_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the new process outlives us and is not tied to our terminal signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  // Reap it whenever it ends so it never lingers as a zombie; nobody waits for it.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

Result<void> start_installer(const std::string& program, const std::string& parameters) {
  return launch_detached(program, split_windows_command_line(parameters));
}

}  // namespace kinlume::platform
