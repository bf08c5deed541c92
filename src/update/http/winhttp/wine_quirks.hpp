#pragma once
// Where Wine's WinHTTP (the Windows tier's tests run under Wine 8) answers unlike Windows'
// own, in one place, so that the request's main path reads as WinHTTP is documented.
#include <windows.h>

#include <string>

namespace kinlume::update::transport::winhttp {

// Wine's WinHTTP has no message texts: the name of a code a request meets.
std::string wine_error_name(DWORD code);

// Wine reports its receive time-out as the socket's WSAETIMEDOUT, beside WinHTTP's own.
bool is_timeout(DWORD code);

// Wine reports any refused chain as a channel error, without fault flags (or with the
// unknown authority's alone), where Windows says which fault it found.
bool wine_refused_chain(DWORD code, DWORD certificate_flags);

}  // namespace kinlume::update::transport::winhttp
