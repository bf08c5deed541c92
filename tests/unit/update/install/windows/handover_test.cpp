// The hand-over on Windows as it really happens: a verified package that is a Windows
// program becomes the installer file, the shell starts it (ShellExecuteW) with the NSIS
// parameters, and the started program reads back exactly the switches and the relaunch
// arguments, however they had to be escaped. The installer here is the test child, which
// writes what it received.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/process.hpp"
#include "unit/update/test_files.hpp"
#include "update/install/install.hpp"
#include "update/install/update_folder.hpp"
#include "update/package/verified_package.hpp"
#include "windows/argv_child/started_child.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::MinisignKey;

// Each case receives, signs and verifies a package of its own, because verify takes the receiver
// by move and the installer file is created in a new folder.
TEST(HandOverWindows, TheShellStartsTheInstallerWithTheEscapedRelaunchArguments) {
  const testing::TempDir base;
  // A space and Cyrillic letters in the folder, so the installer's path has to survive both
  // quoting and the conversion between UTF-8 and wide strings.
  const fs::path parent = base.path() / path_from_utf8("Обновления Kinlume");
  fs::create_directory(parent);
  const MinisignKey key;
  const Bytes child = testing::read_file(test_support::argv_child_program());
  // Stops at an empty read, since these bytes are signed and later run as the installer.
  ASSERT_GT(child.size(), 2u);

  struct Case {
    std::string name;
    std::vector<std::string> relaunch;
    InstallMode mode;
    // Without /UPDATE and /ARGS, which are expected in each mode and added below.
    std::vector<std::string> switches;
  };
  const std::vector<Case> cases = {
      {"no arguments, passive", {}, InstallMode::Passive, {"/P", "/R"}},
      {"nasty arguments, quiet",
       {"a b", "/x", "--mode=x", "", "C:\\my dir\\", "quote\"inside", "trail\\", "Привет мир",
        "\\\\server\\share\\\"q\""},
       InstallMode::Quiet,
       {"/S", "/R"}},
      {"basic interface", {"--minimized"}, InstallMode::BasicUi, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = create_update_folder(parent, "Kinlume", "0.2.0");
    ASSERT_TRUE(folder.ok()) << folder.error();
    auto receiver =
        PackageReceiver::create(*folder, key.sign(child, false), key.public_key_base64());
    ASSERT_TRUE(receiver.ok()) << receiver.error();
    ASSERT_TRUE(receiver->write(child).ok());
    auto verified = VerifiedPackage::verify(std::move(*receiver));
    ASSERT_TRUE(verified.ok()) << verified.error();

    PendingUpdate update;
    update.version = "0.2.0";
    update.windows.install_mode = c.mode;
    UpdaterContext host;
    host.identity = windows_identity("0.1.0");
    host.app_name = "Kinlume";
    // Stands for the program's own path, as in argv. It must not reach the installer, so only the
    // arguments appended after it are expected back.
    host.args = {"C:\\Program Files\\Kinlume\\kinlume.exe"};
    host.args.insert(host.args.end(), c.relaunch.begin(), c.relaunch.end());
    bool cleaned_up = false;
    bool cleaned_up_before_start = false;
    host.pre_exit = [&] { cleaned_up = true; };
    // Copies the flag at the moment of the start. Looking at cleaned_up after install_package
    // returns would not show whether pre_exit ran before the installer or after it.
    host.launcher = [&](const std::string& program, const std::string& parameters) {
      cleaned_up_before_start = cleaned_up;
      return platform::start_installer(program, parameters);
    };
    std::vector<int> exits;
    // Records the code instead of ending the test process. Exactly one exit with 0 is expected.
    host.exit_process = [&](int code) { exits.push_back(code); };

    // One report file per case, numbered by its place in the table, so an earlier report cannot
    // pass for this one. The variable has to be set before the start, because the child gets its
    // environment then.
    const fs::path out = base.path() / ("argv-" + std::to_string(&c - cases.data()) + ".json");
    platform::set_environment("KINLUME_ARGV_OUT", utf8_of(out));
    ASSERT_TRUE(install_package(update, **verified, host, {parent, std::nullopt, std::nullopt}).ok());
    EXPECT_TRUE(cleaned_up_before_start);
    EXPECT_EQ(exits, std::vector<int>{0});

    auto received = test_support::child_arguments(out);
    ASSERT_TRUE(received.has_value()) << "the installer was not started";
    ASSERT_FALSE(received->empty());
    const fs::path installer = *folder / "Kinlume-0.2.0-installer.exe";
    // Compared as files and not as text, since one file can be spelled in several ways.
    EXPECT_TRUE(fs::equivalent(path_from_utf8(received->front()), installer))
        << received->front();
    // For the quiet case this is /S /R, /UPDATE /ARGS and then the nine relaunch arguments, the
    // empty one included. The program path at the front was checked above and is skipped.
    std::vector<std::string> expected = c.switches;
    expected.insert(expected.end(), {"/UPDATE", "/ARGS"});
    expected.insert(expected.end(), c.relaunch.begin(), c.relaunch.end());
    EXPECT_EQ(std::vector<std::string>(received->begin() + 1, received->end()), expected);
    EXPECT_EQ(testing::read_file(installer), child);
  }
}

}  // namespace
}  // namespace kinlume::update
