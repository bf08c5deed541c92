// Reading what a small system program prints: its standard output only, in a fixed
// environment of its own, and every other way of ending as an error naming the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kinlume::platform {
namespace {

TEST(ReadProgramOutput, KeepsStandardOutputAndNamesEveryFailure) {
  // Something of the session's that the program must not see.
  ::setenv("KINLUME_PLANTED", "from the session", 1);
  struct Case {
    std::string name;
    Command command;
    std::size_t limit;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"output", {"/bin/sh", {"-c", "printf 'Package kinlume\\n'; echo noise >&2"}}, 100,
       "ok Package kinlume\n"},
      {"fixed environment",
       {"/bin/sh", {"-c", "printf '%s|%s|%s' \"$PATH\" \"$LC_ALL\" \"${KINLUME_PLANTED:-}\""}},
       100,
       "ok /usr/sbin:/usr/bin:/sbin:/bin|C|"},
      {"nothing on standard input", {"/bin/cat", {}}, 100, "ok "},
      {"exit code", {"/bin/sh", {"-c", "echo partial; exit 3"}}, 100,
       "error /bin/sh ended with code 3"},
      {"signal", {"/bin/sh", {"-c", "kill -9 $$"}}, 100, "error /bin/sh ended by a signal"},
      {"too long", {"/bin/sh", {"-c", "yes"}}, 1000, "error /bin/sh printed more than expected"},
      {"missing", {"/nonexistent/dpkg-deb", {}}, 100,
       "error /nonexistent/dpkg-deb: No such file or directory"},
      {"relative", {"sh", {"-c", "true"}}, 100,
       "error a program to read from must be given by its absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = read_program_output(c.command, c.limit);
    EXPECT_EQ(result.ok() ? "ok " + *result : "error " + result.error(), c.outcome);
  }
  ::unsetenv("KINLUME_PLANTED");
}

}  // namespace
}  // namespace kinlume::platform
