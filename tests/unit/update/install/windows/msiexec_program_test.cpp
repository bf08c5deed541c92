// Which msiexec the hand-over of an MSI starts, from this process's own environment:
// SYSTEMROOT when it names a place by itself, otherwise the folder the system reports, and
// never a relative name that the current folder would complete.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/utf8_path.hpp"
#include "update/install/install.hpp"
#include "update/install/install_params.hpp"

namespace kinlume::update {
namespace {

std::optional<std::wstring> read_variable(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
  if (length == 0 || length >= 1024) return std::nullopt;
  return std::wstring(buffer, length);
}

TEST(MsiexecProgramWindows, SystemRootUnsetEmptyOrRelativeMeansTheSystemFolder) {
  const std::optional<std::wstring> saved = read_variable(L"SYSTEMROOT");
  ASSERT_TRUE(saved.has_value()) << "Windows and Wine set SYSTEMROOT";
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::string from_system =
      utf8_of(std::filesystem::path(std::wstring(system, length)) / L"msiexec.exe");
  const std::string from_root =
      utf8_of(std::filesystem::path(*saved)) + "\\System32\\msiexec.exe";

  struct Case {
    const char* name;
    const wchar_t* value;  // nullptr: unset
    std::string program;
  };
  const Case cases[] = {
      {"as the system set it", saved->c_str(), from_root},
      {"unset", nullptr, from_system},
      {"empty", L"", from_system},
      {"relative", L"Windows", from_system},
      {"on the current drive", L"\\Windows", from_system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"SYSTEMROOT", c.value));
    auto environment = process_install_environment();
    ASSERT_TRUE(environment.ok()) << environment.error();
    const std::string program = msiexec_program(environment->systemroot, environment->system_folder);
    EXPECT_EQ(program, c.program);
    EXPECT_TRUE(std::filesystem::path(path_from_utf8(program)).is_absolute()) << program;
    EXPECT_TRUE(std::filesystem::exists(path_from_utf8(program))) << program;
  }
  ::SetEnvironmentVariableW(L"SYSTEMROOT", saved->c_str());
}

}  // namespace
}  // namespace kinlume::update
