// Running a small system program and reading what it prints, without a shell: how the
// updater reads a Debian package's control fields with the system's own dpkg-deb.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.hpp"

namespace kinlume::platform {
namespace {

// The program sees a fixed, minimal environment: nothing of ours (a planted PATH or
// LD_PRELOAD of the user's session) decides what it runs, and the C locale keeps its
// texts and formats stable. dpkg-deb starts tar from this PATH.
char kPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
char kLocale[] = "LC_ALL=C";
char* kEnvironment[] = {kPath, kLocale, nullptr};

}  // namespace

Result<std::string> read_program_output(const Command& command, std::size_t limit) {
  if (command.program.empty() || command.program.front() != '/') {
    return fail("a program to read from must be given by its absolute path");
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Our other descriptors (sockets, the package's own file) are none of its business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), kEnvironment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return fail(command.program + ": " + std::strerror(spawned));
  }

  std::string text;
  bool too_long = false;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      too_long = true;
      ::kill(pid, SIGKILL);
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (too_long) return fail(command.program + " printed more than expected");
  if (!WIFEXITED(status)) return fail(command.program + " ended by a signal");
  if (WEXITSTATUS(status) != 0) {
    return fail(command.program + " ended with code " + std::to_string(WEXITSTATUS(status)));
  }
  return text;
}

}  // namespace kinlume::platform
