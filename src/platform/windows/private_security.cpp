/*
 * Builds in memory the security descriptor that new private folders are created with. create takes
 * the user's SID from the process token, makes the SYSTEM SID, fills an ACL sized for both and
 * hangs it on the descriptor; attributes wraps that for the creating call. The descriptor keeps a
 * raw pointer into acl_, so that buffer must not be resized afterwards.
 */
#include "platform/windows/private_security.hpp"

#include <string>

#include "platform/files.hpp"

namespace kinlume::platform::windows {
namespace {

Error last_error() { return fail(os_error_text(static_cast<int>(::GetLastError()))); }

}  // namespace

Result<PrivateSecurity> PrivateSecurity::create() {
  PrivateSecurity security;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return last_error();
  // The first call has no buffer and only reports the size: the SID follows TOKEN_USER and varies
  // in length.
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  security.user_.resize(size);
  const BOOL got = ::GetTokenInformation(token, TokenUser, security.user_.data(), size, &size);
  // Saved before CloseHandle, which may overwrite it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!got) return fail(os_error_text(static_cast<int>(error)));
  PSID user = reinterpret_cast<TOKEN_USER*>(security.user_.data())->User.Sid;

  DWORD system_size = SECURITY_MAX_SID_SIZE;
  security.system_.resize(system_size);
  if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, security.system_.data(), &system_size)) {
    return last_error();
  }
  PSID system = security.system_.data();

  // ACCESS_ALLOWED_ACE already counts a SID's first four bytes, so this leaves a little spare:
  // SIDs of 28 and 12 bytes give 8 + 24 + 28 + 12 = 72, where 64 would do.
  security.acl_.resize(sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user) +
                       ::GetLengthSid(system));
  auto* acl = reinterpret_cast<ACL*>(security.acl_.data());
  constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (!::InitializeAcl(acl, static_cast<DWORD>(security.acl_.size()), ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS, user) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, kSystemAccess, system) ||
      !::InitializeSecurityDescriptor(&security.descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&security.descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&security.descriptor_, SE_DACL_PROTECTED,
                                      SE_DACL_PROTECTED)) {
    return last_error();
  }
  return security;
}

// Refilled on each call, since descriptor_ lies inside the object and a move changes its address.
SECURITY_ATTRIBUTES* PrivateSecurity::attributes() {
  // The descriptor points into acl_, whose buffer stays put when the vector moves.
  attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  return &attributes_;
}

}  // namespace kinlume::platform::windows
