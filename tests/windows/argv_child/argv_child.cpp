// A child for the launch tests: writes the arguments it was started with (program path
// first), as the host reads its own (platform::program_arguments), as one JSON array of
// UTF-8 texts into the file that KINLUME_ARGV_OUT names.
#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/windows/wide_string.hpp"

int main(int argc, char** argv) {
  using namespace kinlume::platform;
  const auto out = get_environment("KINLUME_ARGV_OUT");
  if (!out || out->empty()) return 2;
  const std::string text = nlohmann::json(program_arguments(argc, argv)).dump();
  // Written beside the target and renamed into place, so the test never reads half of it.
  const std::wstring target = windows::widen(*out);
  const std::wstring part = target + L".part";
  HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  if (!ok || written != text.size()) return 4;
  return ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
