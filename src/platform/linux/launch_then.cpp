// Starting a program and, once it has ended, another in its place: the hand-over to the
// system's package installer followed by the relaunch of the updated program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace kinlume::platform {
namespace {

// argv for execve; points into `command`, which must outlive it.
std::vector<char*> argv_of(const Command& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Result<void> launch_detached_then(const Command& first, const Command& then) {
  // After fork in a threaded process the child may only make async-signal-safe calls, so
  // no search path (execvp) and no allocation: both argument lists are made here.
  if (first.program.empty() || first.program.front() != '/' || then.program.empty() ||
      then.program.front() != '/') {
    return fail("a program to hand over to must be given by its absolute path");
  }
  std::vector<char*> first_argv = argv_of(first);
  std::vector<char*> then_argv = argv_of(then);
  sigset_t none;
  sigemptyset(&none);

  // The waiter: its own session, so it outlives us and our terminal's signals; it starts
  // the first program, waits for it, and then becomes the second program. Nothing in it
  // goes through a shell, so no path or argument is ever read as shell text.
  const pid_t waiter = ::fork();
  if (waiter < 0) return fail(std::strerror(errno));
  if (waiter == 0) {
    // Nothing of ours goes on to the installer (which runs as root) or to the program:
    // not our descriptors (libcurl's and the web engine's sockets are not close-on-exec,
    // nor is every file), not the signals we ignore or block. A program ignoring SIGCHLD
    // would even keep the waiter from waiting.
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
      for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) ::close(fd);  // a kernel before 5.9
    }
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0) {
      ::execve(first_argv[0], first_argv.data(), environ);
      ::_exit(127);
    }
    if (child > 0) {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    ::execve(then_argv[0], then_argv.data(), environ);
    ::_exit(127);
  }
  // Reap the waiter whenever it (by then the second program) ends, so it never lingers
  // as a zombie while we run; normally we end long before.
  std::thread([waiter] { ::waitpid(waiter, nullptr, 0); }).detach();
  return {};
}

}  // namespace kinlume::platform
