#pragma once
// Trust in the extra certificate authorities of a test build (a PEM file), for the updater's
// WinHTTP requests. WinHTTP trusts only the system store; a test server's chain is refused
// there as unknown, and only then is the request made again with this trust: the chain must
// end in one of these authorities and pass the TLS server policy for the host name, so
// nothing the system store would refuse for any other reason gets through. A program
// without extra authorities never comes here.
#include <windows.h>
// After <windows.h>, which they need.
#include <wincrypt.h>
#include <winhttp.h>

#include <optional>
#include <string>

namespace kinlume::update::transport::winhttp {

// Whether a request that ended in `code` (with the certificate fault flags WinHTTP gave)
// was refused only because the system store does not know the chain's authority: the one
// refusal the extra authorities may overturn.
bool refused_as_unknown(DWORD code, DWORD certificate_flags);

// Before sending: lets the unknown authority pass WinHTTP's own checks (with the name and
// date checks, which check_server makes instead, so that a refusal names its reason on
// every system). false when WinHTTP refused the option.
bool defer_checks_to_test_trust(HINTERNET request);

struct TrustCheck {
  std::optional<DWORD> error;  // WinHTTP's error when the server's certificate could not be had
  std::string fault;           // else empty, or why the certificate is refused
};

// Once connected, before anything is read: whether the server's certificate chains to an
// authority of `pem_file` and names `host`.
TrustCheck check_server(HINTERNET request, const std::string& host, const std::string& pem_file);

// Empty when `server` (with the intermediates WinHTTP received beside it) chains to an
// authority of `pem_file` and holds a name that matches `host`; otherwise why not.
std::string check_extra_ca(PCCERT_CONTEXT server, const std::wstring& host,
                           const std::string& pem_file);

}  // namespace kinlume::update::transport::winhttp
