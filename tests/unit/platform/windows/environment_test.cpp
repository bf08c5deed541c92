// The Windows environment holds UTF-16: a UTF-8 value beyond ASCII must reach the system's
// block (what a loaded library reads with GetEnvironmentVariableW) intact.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/process.hpp"

namespace kinlume::platform {
namespace {

std::wstring system_value(const wchar_t* name) {
  wchar_t buffer[512];
  DWORD size = GetEnvironmentVariableW(name, buffer, 512);
  return size == 0 || size >= 512 ? std::wstring() : std::wstring(buffer, size);
}

TEST(SetEnvironmentWindows, WideValuesReachTheSystemBlock) {
  set_environment("KINLUME_TEST_ENV_WIDE", "C:\\Users\\Zo\xC3\xAB\\\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(system_value(L"KINLUME_TEST_ENV_WIDE"), L"C:\\Users\\Zo\u00EB\\\u65E5\u672C");
  const wchar_t* crt = _wgetenv(L"KINLUME_TEST_ENV_WIDE");
  ASSERT_NE(crt, nullptr);
  EXPECT_EQ(std::wstring(crt), L"C:\\Users\\Zo\u00EB\\\u65E5\u672C");
}

}  // namespace
}  // namespace kinlume::platform
