#include "host/services/process.hpp"

#include <climits>
#include <utility>

namespace kinlume::services {

ProcessService::ProcessService(ProcessControl& control) : CommandTable("process") {
  on("exit", [&control](bridge::Invocation& invocation) {
    auto code = read_integer_arg(invocation, "code", INT_MIN, INT_MAX);
    if (!code) {
      invocation.responder()->reject(std::move(code).take_error().message);
      return;
    }
    // No answer: the page goes away with the process.
    control.exit(static_cast<int>(*code));
  });
  // Never answered either: the promise never settles, the process ends.
  on("restart", [&control](bridge::Invocation&) { control.restart(); });
}

ExitSequence::ExitSequence(Hooks hooks, std::vector<std::string> argv)
    : hooks_(std::move(hooks)), argv_(std::move(argv)) {}

void ExitSequence::exit(int code) { hooks_.quit_loop(code); }

void ExitSequence::restart() {
  restart_.store(true);
  hooks_.quit_loop(kRestartExitCode);
}

int ExitSequence::finish(int loop_code) {
  if (!restart_.load()) return loop_code;
  // Whatever happens here, a restart ends this copy with 0: a new copy that cannot be
  // started (the executable was deleted or replaced) is not an error worth showing.
  if (hooks_.executable_path && hooks_.launch) {
    auto path = hooks_.executable_path();
    if (path) {
      std::vector<std::string> args;
      if (argv_.size() > 1) args.assign(argv_.begin() + 1, argv_.end());
      (void)hooks_.launch(*path, args);
    }
  }
  return 0;
}

}  // namespace kinlume::services
