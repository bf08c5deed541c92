// The OS layer's hand-over to a system installer: the first program runs to its end, and
// only then the second starts, with every argument passed as it is (no shell reads them).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::platform {
namespace {

namespace fs = std::filesystem;
using update::testing::read_text;
using update::testing::TempDir;

// A small program: appends its name and arguments, one per line, to `log`, after the
// first program of a pair has held on for a while to show that the second one waits.
fs::path write_script(const fs::path& dir, const std::string& name, const fs::path& log,
                      bool linger) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n"
                      << (linger ? "sleep 0.3\n" : "")
                      << "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string()
                      << "'; done\n"
                      << "printf 'end\\n' >> '" << log.string() << "'\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Waits until the log holds `lines` ends of programs (bounded, so a broken hand-over fails
// instead of hanging).
std::string wait_for_ends(const fs::path& log, int ends) {
  for (int i = 0; i < 400; ++i) {
    std::string text = read_text(log);
    int count = 0;
    for (std::size_t at = text.find("end\n"); at != std::string::npos;
         at = text.find("end\n", at + 1)) {
      ++count;
    }
    if (count >= ends) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return read_text(log);
}

TEST(LaunchThen, TheSecondProgramStartsOnlyAfterTheFirstHasEnded) {
  TempDir dir;
  const fs::path log = dir.path() / "log";
  const fs::path first = write_script(dir.path(), "installer", log, /*linger=*/true);
  const fs::path then = write_script(dir.path(), "program", log, /*linger=*/false);
  const std::vector<std::string> args = {
      "a b", "", "it's; $(touch " + (dir.path() / "pwned").string() + ")", "*", "--mode=x"};
  struct Case {
    std::string name;
    Command first;
    std::string expected_first;  // what the first program wrote
  };
  const std::vector<Case> cases = {
      {"installer runs",
       {first.string(), {"install", dir.path().string() + "/x y.deb"}},
       first.string() + "\ninstall\n" + dir.path().string() + "/x y.deb\nend\n"},
      // A failed installer still brings the program back: the old version is still there.
      {"installer missing", {(dir.path() / "missing").string(), {}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    ASSERT_TRUE(launch_detached_then(c.first, Command{then.string(), args}).ok());
    std::string expected = c.expected_first + then.string() + "\n";
    for (const auto& a : args) expected += a + "\n";
    expected += "end\n";
    EXPECT_EQ(wait_for_ends(log, c.expected_first.empty() ? 1 : 2), expected);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(LaunchThen, ProgramsMustBeGivenByAbsolutePath) {
  const Command absolute{"/bin/true", {}};
  const std::vector<std::pair<Command, Command>> cases = {
      {Command{"true", {}}, absolute},
      {absolute, Command{"true", {}}},
      {Command{"", {}}, absolute},
      {absolute, Command{"./true", {}}},
  };
  for (const auto& [first, then] : cases) {
    SCOPED_TRACE(first.program + " then " + then.program);
    auto result = launch_detached_then(first, then);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "a program to hand over to must be given by its absolute path");
  }
}

// The waiter hands nothing of ours on: a descriptor that is not close-on-exec, an ignored
// signal and a blocked one reach neither the installer nor the program started after it.
TEST(LaunchThen, NoDescriptorOrSignalStateOfOursIsInherited) {
  TempDir dir;
  const fs::path log = dir.path() / "log";
  const fs::path kept = dir.path() / "kept";
  std::ofstream(kept) << "x";
  // A descriptor without close-on-exec at a number no shell uses for itself.
  const int opened = ::open(kept.c_str(), O_RDWR);
  ASSERT_GE(opened, 0);
  ASSERT_EQ(::dup2(opened, 47), 47);
  ::close(opened);
  // Ignored: a classic signal and a real-time one (those above SIGRTMIN are reset too).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  const std::vector<int> ignored = {SIGUSR1, SIGRTMIN + 3};
  std::vector<struct sigaction> old_actions(ignored.size());
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    ASSERT_EQ(::sigaction(ignored[i], &ignore, &old_actions[i]), 0);
  }
  sigset_t usr2;
  sigset_t old_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask), 0);

  // Each program writes whether descriptor 47 is open, and its ignored and blocked sets.
  const std::string report = "if [ -e /dev/fd/47 ]; then echo fd47 open; else echo fd47 closed; fi >> '" +
                             log.string() + "'; grep -E '^Sig(Ign|Blk)' /proc/self/status >> '" +
                             log.string() + "'; echo end >> '" + log.string() + "'";
  const Command first{"/bin/sh", {"-c", report}};
  const Command then{"/bin/sh", {"-c", report}};
  const auto launched = launch_detached_then(first, then);

  ::close(47);
  for (std::size_t i = 0; i < ignored.size(); ++i) ::sigaction(ignored[i], &old_actions[i], nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(launched.ok()) << launched.error();
  // The C library keeps the signals between 32 and SIGRTMIN for itself and refuses to change
  // their disposition, so one ignored by whoever started the tests is ignored in every
  // program after it too; those bits are no state of ours.
  std::uint64_t reserved = 0;
  for (int signal = 32; signal < SIGRTMIN; ++signal) reserved |= std::uint64_t{1} << (signal - 1);
  std::istringstream lines(wait_for_ends(log, 2));
  std::string line;
  int ends = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (line == "end") {
      ++ends;
    } else if (line.rfind("fd47", 0) == 0) {
      EXPECT_EQ(line, "fd47 closed");
    } else {
      ASSERT_TRUE(line.rfind("SigBlk:\t", 0) == 0 || line.rfind("SigIgn:\t", 0) == 0);
      const std::uint64_t mask = std::stoull(line.substr(8), nullptr, 16);
      EXPECT_EQ(mask & ~reserved, 0u);
    }
  }
  EXPECT_EQ(ends, 2);
}

}  // namespace
}  // namespace kinlume::platform
