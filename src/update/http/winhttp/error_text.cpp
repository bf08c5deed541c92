/*
 * Turns WinHTTP's error codes and certificate fault flags into message text, and sorts out the
 * codes that mean a refused certificate.
 */
#include "update/http/winhttp/error_text.hpp"

#include <winhttp.h>

#include "platform/windows/system_message.hpp"
#include "update/http/winhttp/wine_quirks.hpp"

namespace kinlume::update::transport::winhttp {

std::string error_text(DWORD code) {
  // WinHTTP's own codes have their texts in winhttp.dll's message table, hence the module handle.
  // If no text comes back, the fallback name is used, so a time-out then reads "The operation
  // timed out (12002)".
  std::string text = platform::windows::system_message(code, ::GetModuleHandleW(L"winhttp.dll"));
  if (text.empty()) text = wine_error_name(code);
  return text + " (" + std::to_string(code) + ")";
}

std::string certificate_faults(DWORD flags) {
  std::string out;
  // The flags are a bit set: several faults are joined with "; " in the order of the calls below,
  // and flags of 0 give an empty string.
  auto add = [&](DWORD flag, const char* text) {
    if (!(flags & flag)) return;
    if (!out.empty()) out += "; ";
    out += text;
  };
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "unable to get local issuer certificate");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
      "no alternative certificate subject name matches the host name");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
      "certificate has expired or is not yet valid");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate revoked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "revocation check failed");
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid certificate");
  add(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "TLS channel error");
  return out;
}

bool secure_failure(DWORD code) {
  return code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_INVALID_CA ||
         code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
         code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
         code == ERROR_WINHTTP_SECURE_INVALID_CERT;
}

}  // namespace kinlume::update::transport::winhttp
