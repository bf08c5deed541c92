// The process facilities on Windows: the executable's path, the start path, the data
// folder and the interface language.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "platform/process.hpp"
#include "platform/desktop.hpp"

namespace kinlume::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProcessWindows, ExecutableAndStartPaths) {
  auto self = executable_path();
  ASSERT_TRUE(self.ok()) << self.error();
  const fs::path path = path_from_utf8(*self);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.extension(), ".exe");
  EXPECT_TRUE(fs::is_regular_file(path));

  // A bare name was found by Windows' own search: the running module.
  auto bare = start_path("kinlume_platform_tests");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*bare, *self);
  // A path is made absolute against the current folder; ".exe" is added as Windows adds it.
  const fs::path folder = path.parent_path();
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  auto relative = start_path(".\\" + utf8_of(path.stem()));
  fs::current_path(previous);
  ASSERT_TRUE(relative.ok());
  EXPECT_TRUE(fs::equivalent(path_from_utf8(*relative), path)) << *relative;
  auto absolute = start_path(*self);
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(*absolute, *self);
}

TEST(ProcessWindows, AppDataFolderIsMadeUnderLocalAppData) {
  const std::string identifier = "com.kinlume-test.данные-" + std::to_string(::GetCurrentProcessId());
  auto dir = app_data_dir(identifier);
  ASSERT_TRUE(dir.ok()) << dir.error();
  const fs::path path = path_from_utf8(*dir);
  EXPECT_EQ(utf8_of(path.filename()), identifier);
  EXPECT_TRUE(fs::is_directory(path));
  // A second start finds it there.
  auto again = app_data_dir(identifier);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *dir);
  fs::remove(path);
}

TEST(ProcessWindows, EnvironmentValuesAreReadAsUtf8) {
  EXPECT_EQ(get_environment("KINLUME_TEST_ENV_NEVER_SET"), std::nullopt);
  set_environment("KINLUME_TEST_ENV_READ", "C:\\Пользователи\\Zoë");
  EXPECT_EQ(get_environment("KINLUME_TEST_ENV_READ"), "C:\\Пользователи\\Zoë");
  // Longer than a first guess at the size.
  const std::string longer(1000, 'x');
  set_environment("KINLUME_TEST_ENV_READ", longer);
  EXPECT_EQ(get_environment("KINLUME_TEST_ENV_READ"), longer);
}

TEST(ProcessWindows, PreferredLanguageIsALocaleName) {
  const auto languages = preferred_languages();
  ASSERT_EQ(languages.size(), 1u);
  // "en-US", "ru-RU": a language, a hyphen and more.
  EXPECT_GE(languages[0].size(), 2u);
  EXPECT_EQ(languages[0].find('_'), std::string::npos);
}

}  // namespace
}  // namespace kinlume::platform
