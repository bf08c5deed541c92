// The OS layer's hand-over to a system installer: the first program runs to its end, and
// only then the second starts, with every argument passed as it is (no shell reads them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::platform {
namespace {

namespace fs = std::filesystem;
using update::testing::TempDir;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

TEST(FindProgram, SearchesOnlyAbsoluteFoldersOfThePath) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path other = dir.path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other);
  auto make = [](const fs::path& path, fs::perms perms) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
  };
  make(bin / "tool", fs::perms::owner_all);
  make(other / "tool", fs::perms::owner_all);
  make(bin / "plain", fs::perms::owner_read);
  make(other / "plain", fs::perms::owner_all);
  fs::create_directories(bin / "folder");

  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string old_cwd = fs::current_path();
  fs::current_path(bin);
  struct Case {
    std::string path;
    std::string name;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {bin.string() + ":" + other.string(), "tool", (bin / "tool").string()},
      {other.string() + ":" + bin.string(), "tool", (other / "tool").string()},
      {bin.string() + ":" + other.string(), "plain", (other / "plain").string()},  // not executable
      {bin.string(), "folder", std::nullopt},
      {bin.string(), "missing", std::nullopt},
      {"::.:bin", "tool", std::nullopt},  // the current folder never counts
      {bin.string(), "", std::nullopt},
      {"/", "bin/sh", std::nullopt},  // a name, not a path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(find_program(c.name), c.found);
  }
  ::setenv("PATH", old_path.c_str(), 1);
  fs::current_path(old_cwd);
}

}  // namespace
}  // namespace kinlume::platform
