// Reading a program's output: what the Linux updater asks of the system's tools, which
// has no use on Windows.
#include <cstddef>
#include <string>

#include "platform/process.hpp"

namespace kinlume::platform {

Result<std::string> read_program_output(const Command& command, std::size_t) {
  return fail(command.program + ": reading a program's output is not available on Windows");
}

}  // namespace kinlume::platform
