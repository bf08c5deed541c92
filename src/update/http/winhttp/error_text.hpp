#pragma once
// The texts of WinHTTP's failures, worded for the updater's messages.
#include <windows.h>

#include <string>

namespace kinlume::update::transport::winhttp {

// The system's text for a WinHTTP error code, with the code.
std::string error_text(DWORD code);

// What WinHTTP found wrong with the server's certificate (its callback's fault flags),
// worded like the Linux client's TLS library so that one failure reads alike on both.
std::string certificate_faults(DWORD flags);

// Whether `code` is one of WinHTTP's refusals of the server's certificate.
bool secure_failure(DWORD code);

}  // namespace kinlume::update::transport::winhttp
