#pragma once
// Trust in the extra certificate authorities of a test build (a PEM file), for the updater's
// WinHTTP requests. WinHTTP trusts only the system store; a test server's chain is refused
// there as unknown, and only then is it checked again here: it must end in one of these
// authorities and pass the TLS server policy for the host name, so nothing the system
// store would refuse for any other reason gets through.
#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace kinlume::platform::windows {

// Empty when `server` (with the intermediates WinHTTP received beside it) chains to an
// authority of `pem_file` and holds a name that matches `host`; otherwise why not.
std::string check_extra_ca(PCCERT_CONTEXT server, const std::wstring& host,
                           const std::string& pem_file);

}  // namespace kinlume::platform::windows
