/*
 * Supplies what the transport needs to treat Wine's WinHTTP like the Windows one: names for error
 * codes that come without a text, and tests that recognise a time-out or a refused chain under the
 * codes Wine uses for them.
 */
#include "update/http/winhttp/wine_quirks.hpp"

#include <winhttp.h>

namespace kinlume::update::transport::winhttp {

std::string wine_error_name(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Couldn't connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was reset";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "The operation was cancelled";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "TLS channel error";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS certificate check failed";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "unable to get local issuer certificate";
    // The certificate texts here match those of certificate_faults, so a failure reads the same
    // whether it is known by its code or by its flags.
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "no alternative certificate subject name matches the host name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "certificate has expired or is not yet valid";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server's answer could not be read";
    default:
      return "WinHTTP error";
  }
}

// The transport reports such a code as the limit that ran out instead of as a general failure.
bool is_timeout(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// As in refused_as_unknown, a further fault flag makes this false, so a chain with another known
// fault is not tried again with the extra authorities.
bool wine_refused_chain(DWORD code, DWORD certificate_flags) {
  return code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR &&
         (certificate_flags == 0 || certificate_flags == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA);
}

}  // namespace kinlume::update::transport::winhttp
