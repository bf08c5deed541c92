#pragma once
// Runs a program without a shell and waits for it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kinlume::update::testing {

// True when the program exited with 0.
inline bool run(std::vector<std::string> argv) {
  // Everything that allocates happens before the fork: the tests run servers with many
  // threads, and a child of a threaded process that touches the allocator may wait forever
  // on a lock that one of those threads held at the fork.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // minisign talks on stdout; keep test output readable.
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kinlume::update::testing
