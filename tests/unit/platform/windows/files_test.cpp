// The updater's folders and files on Windows: private by a protected DACL that names the
// user and SYSTEM (reading) alone, created new or not at all, under wide (non-ASCII) paths.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/files.hpp"
#include "platform/windows/private_security.hpp"

namespace kinlume::platform {
namespace {

namespace fs = std::filesystem;

std::vector<BYTE> current_user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  ::CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

// Wine keeps no security descriptor of a file: it turns one into Unix mode bits and
// makes up a descriptor from them when asked.
bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::vector<BYTE> local_system_sid() {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// One entry of a DACL as the tests compare it.
struct Entry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::vector<BYTE> sid;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries_of(const ACL* acl) {
  std::vector<Entry> out;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(::GetAce(const_cast<ACL*>(acl), i, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const auto* sid = reinterpret_cast<const BYTE*>(&allowed->SidStart);
    out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                   std::vector<BYTE>(sid, sid + ::GetLengthSid(const_cast<BYTE*>(sid)))});
  }
  return out;
}

// The user may do everything, SYSTEM read and pass through (the Windows Installer service
// reads the MSI from here), nobody else anything; all of it inherited.
std::vector<Entry> private_entries(BYTE inheritance) {
  return {{ACCESS_ALLOWED_ACE_TYPE, inheritance, FILE_ALL_ACCESS, current_user_sid()},
          {ACCESS_ALLOWED_ACE_TYPE, inheritance, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
           local_system_sid()}};
}

// The folder's DACL protects itself from the parent's entries and holds exactly those.
void expect_private(const fs::path& path, BYTE inheritance) {
  if (under_wine()) return;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(entries_of(dacl), private_entries(inheritance));
  ::LocalFree(descriptor);
}

constexpr BYTE kInherits = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The access list as it is handed to the system: this much Wine shows too.
TEST(FilesWindows, ThePrivateAccessListGrantsTheUserAllAndSystemReading) {
  auto security = windows::PrivateSecurity::create();
  ASSERT_TRUE(security.ok()) << security.error();
  EXPECT_EQ(entries_of(security->acl()), private_entries(kInherits));
  SECURITY_ATTRIBUTES* attributes = security->attributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_FALSE(attributes->bInheritHandle);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl,
                                          &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  EXPECT_EQ(dacl, security->acl());
}

TEST(FilesWindows, PrivateFoldersUnderWidePathsAreCreatedOnce) {
  auto temp = temp_folder();
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_TRUE(temp->is_absolute());
  const fs::path root =
      *temp / path_from_utf8("kinlume-папка-" + std::to_string(::GetCurrentProcessId()));
  auto made = create_private_folder(root);
  ASSERT_TRUE(made.ok()) << made.error();
  ASSERT_TRUE(*made);
  expect_private(root, kInherits);
  // Taken: never reused, whatever holds the name.
  auto again = create_private_folder(root);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(*again);

  // Inside: folders made or kept, but a file under the name is no folder.
  const fs::path inner = root / path_from_utf8("вложенная");
  EXPECT_TRUE(ensure_folder(inner).ok());
  EXPECT_TRUE(ensure_folder(inner).ok());
  expect_private(inner, kInherits);
  const fs::path file = root / path_from_utf8("файл.txt");
  auto created = create_new_file(file);
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string text = "данные";
  ASSERT_TRUE(write_all(*created, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()))
                  .ok());
  ASSERT_TRUE(close_file(std::move(*created)).ok());
  EXPECT_EQ(fs::file_size(file), text.size());
  // Created new: the name is taken now.
  auto twice = create_new_file(file);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), os_error_text(ERROR_FILE_EXISTS));
  EXPECT_FALSE(ensure_folder(file).ok());
  auto under_file = create_private_folder(file);
  ASSERT_TRUE(under_file.ok());
  EXPECT_FALSE(*under_file);

  // Only an empty folder is removed.
  remove_empty_folder(root);
  EXPECT_TRUE(fs::exists(file));
  remove_empty_folder(inner);
  EXPECT_FALSE(fs::exists(inner));
  fs::remove(file);
  remove_empty_folder(root);
  EXPECT_FALSE(fs::exists(root));
}

TEST(FilesWindows, PrivateFoldersCarryADaclForTheUserAndSystemReading) {
  if (under_wine()) GTEST_SKIP() << "Wine keeps no security descriptors of files";
  auto temp = temp_folder();
  ASSERT_TRUE(temp.ok()) << temp.error();
  const fs::path root = *temp / ("kinlume-dacl-" + std::to_string(::GetCurrentProcessId()));
  auto made = create_private_folder(root);
  ASSERT_TRUE(made.ok() && *made);
  expect_private(root, kInherits);
  ASSERT_TRUE(ensure_folder(root / "inner").ok());
  expect_private(root / "inner", kInherits);
  fs::remove(root / "inner");
  fs::remove(root);
}

TEST(FilesWindows, ErrorTextsCarryTheCode) {
  const std::string known = os_error_text(ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(known.ends_with(" (os error 3)")) << known;
  EXPECT_GT(known.size(), std::string(" (os error 3)").size());
  const std::string unknown = os_error_text(0x2000FFFF);
  EXPECT_EQ(unknown, "Unknown error (os error 536936447)");
}

}  // namespace
}  // namespace kinlume::platform
