#pragma once
// The process service (`exit`, `restart`) and the portable part of the program's end:
// a restart request ends the event loop with a reserved code, and once the loop has
// ended a new copy of the executable is started with the same arguments.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "host/services/command_table.hpp"
#include "platform/process.hpp"

namespace kinlume::services {

// What the process service asks of the running host.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  // Sets the restart-on-exit flag and ends the event loop.
  virtual void restart() = 0;
};

class ProcessService : public CommandTable {
 public:
  // `control` must outlive the service.
  explicit ProcessService(ProcessControl& control);
};

// The loop's end code of a restart request (the largest signed 32-bit value).
inline constexpr int kRestartExitCode = 2147483647;

// The host's end-of-process sequence. The loop calls exit()/restart() through the
// service; after the loop has returned and the exit clean-up has run, finish() starts
// the new copy when a restart was asked for and gives the process exit code.
class ExitSequence : public ProcessControl {
 public:
  struct Hooks {
    // Ends the event loop with a code. Main thread.
    std::function<void(int)> quit_loop;
    // The running executable's current path (looked up when the loop has ended).
    std::function<Result<std::string>()> executable_path;
    // Starts a program detached, without waiting and without a shell.
    platform::Launcher launch;
  };

  // `argv` is the full command line; argv[0] (the program path) is not passed on.
  ExitSequence(Hooks hooks, std::vector<std::string> argv);

  void exit(int code) override;
  void restart() override;
  bool restart_requested() const { return restart_.load(); }

  // The exit code for a loop that ended with `loop_code`. After a restart request it
  // starts the new copy and returns 0, also when that copy cannot be started.
  int finish(int loop_code);

 private:
  Hooks hooks_;
  std::vector<std::string> argv_;
  std::atomic<bool> restart_{false};
};

}  // namespace kinlume::services
