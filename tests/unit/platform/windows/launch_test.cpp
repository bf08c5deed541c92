// Arguments reach a started program exactly as given: checked by the real command-line
// parsing of a started child (CommandLineToArgvW, the way the host reads its own), for
// CreateProcessW (launch_detached) and for the shell's hand-over (start_installer).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "windows/argv_child/started_child.hpp"

namespace kinlume::platform {
namespace {

namespace fs = std::filesystem;

// A private folder of its own under a non-ASCII name, removed afterwards.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto temp = temp_folder();
    ASSERT_TRUE(temp.ok()) << temp.error();
    for (int i = 0; !folder_made_; ++i) {
      folder_ = *temp / path_from_utf8("kinlume-запуск-" + std::to_string(::GetCurrentProcessId()) +
                                       "-" + std::to_string(i));
      auto made = create_private_folder(folder_);
      ASSERT_TRUE(made.ok()) << made.error();
      folder_made_ = *made;
    }
    // The child, copied under a program path with spaces and Cyrillic letters.
    program_ = folder_ / path_from_utf8("дочерняя программа.exe");
    std::error_code ec;
    fs::copy_file(test_support::argv_child_program(), program_, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Points the next child at its own output file.
  fs::path next_output() {
    const fs::path out = folder_ / ("argv-" + std::to_string(++outputs_) + ".json");
    set_environment("KINLUME_ARGV_OUT", utf8_of(out));
    return out;
  }

  fs::path folder_;
  bool folder_made_ = false;
  fs::path program_;
  int outputs_ = 0;
};

// The arguments no quoting may lose.
const std::vector<std::vector<std::string>> kArgumentLists = {
    {},
    {""},
    {"plain", "two words", "\ttab", "end\t"},
    {"a\"b", "\"", "\"\"", "\"quoted\"", "say \"hi\" there"},
    {"C:\\dir\\", "C:\\my dir\\", "\\", "\\\\", "x\\\\\"y z\\", "back\\slash\\\"quote"},
    {"--mode=x", "/x", "-flag=\"v w\"", "", "last"},
    {"Привет мир", "日本語", "Zoë\\", "émoji 🙂"},
};

TEST_F(LaunchTest, LaunchDetachedHandsEveryArgumentOverUnchanged) {
  for (const auto& args : kArgumentLists) {
    SCOPED_TRACE(join_windows_command_line(args));
    const fs::path out = next_output();
    auto started = launch_detached(utf8_of(program_), args);
    ASSERT_TRUE(started.ok()) << started.error();
    auto received = test_support::child_arguments(out);
    ASSERT_TRUE(received.has_value()) << "the child wrote nothing";
    ASSERT_FALSE(received->empty());
    EXPECT_EQ(fs::equivalent(path_from_utf8(received->front()), program_), true);
    EXPECT_EQ(std::vector<std::string>(received->begin() + 1, received->end()), args);
  }
}

TEST_F(LaunchTest, TheShellStartsTheInstallerWithExactlyItsParameterText) {
  // Parameter texts as installers get them, and what a Windows program reads from them
  // (the rule that Linux launchers split with).
  const std::vector<std::string> texts = {
      "",
      "/P /R /UPDATE /ARGS",
      "/P /R /UPDATE /ARGS \"a b\" \"/x\" --mode=x \"\" \"C:\\my dir\\\\\"",
      "/i \"C:\\Temp\\Kinlume 0.2.0\\setup.msi\" /passive /promptrestart AUTOLAUNCHAPP=True",
      join_windows_command_line(kArgumentLists[4]),
      join_windows_command_line(kArgumentLists[6]),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const fs::path out = next_output();
    auto started = start_installer(utf8_of(program_), text);
    ASSERT_TRUE(started.ok()) << started.error();
    auto received = test_support::child_arguments(out);
    ASSERT_TRUE(received.has_value()) << "the child wrote nothing";
    ASSERT_FALSE(received->empty());
    EXPECT_EQ(std::vector<std::string>(received->begin() + 1, received->end()),
              split_windows_command_line(text));
  }
}

TEST_F(LaunchTest, AProgramThatIsNotThereIsAnErrorNamingIt) {
  const std::string missing = utf8_of(folder_ / "нет.exe");
  auto launched = launch_detached(missing, {"x"});
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().rfind(missing + ": ", 0), 0u) << launched.error();
  auto handed = start_installer(missing, "/S");
  ASSERT_FALSE(handed.ok());
  EXPECT_EQ(handed.error().rfind(missing + ": ", 0), 0u) << handed.error();
}

}  // namespace
}  // namespace kinlume::platform
