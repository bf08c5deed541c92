#pragma once
// http/: what the HTTP client asks of the system's HTTP stack: one GET, one answer, no
// redirects followed. libcurl serves it on Linux (http/curl/), WinHTTP on Windows
// (http/winhttp/); the build compiles exactly one. Both read an answer's header lines with
// header_lines.hpp. Every rule the updater keeps (redirects, body
// caps, the texts of failures) lives in http_client.cpp, so that it holds on both.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/common/url.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update::transport {

struct Request {
  const Url& url;
  // Sent as given, in order (the User-Agent among them); the stack adds no Accept of its own.
  const HeaderList& headers;
  // Proxy, extra trust anchors, connect and no-progress limits, and the stop flag.
  const HttpOptions& options;
  // When the whole request (every hop of it) must have ended; none: no time limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// How one request ended.
enum class Ending {
  Complete,       // the body ended where the answer said it would
  EndedByCaller,  // a receiver call returned false
  TimedOut,       // the deadline passed
  ConnectLimit,   // no connection, TLS included, within options.connect_limit
  Stalled,        // no byte arrived for options.stall_limit
  Stopped,        // the stop flag was set
  Failed,         // anything else: `detail` holds the system's own text
};

struct Outcome {
  Ending ending = Ending::Failed;
  std::string detail;
};

class Receiver {
 public:
  virtual ~Receiver() = default;
  // The answer's head, once (interim 1xx answers are not reported). false ends the request.
  virtual bool head(int status, HeaderList headers) = 0;
  // Each piece of the body, in order. false ends the request.
  virtual bool body(std::string_view chunk) = 0;
};

// Sets up the stack once per process; see HttpClient::init_library.
void init();

// The text (without the "error building HTTP client: " lead) when this stack can't work
// with the options, for example a proxy scheme it does not speak; none when it can.
std::optional<std::string> unusable(const HttpOptions& options);

// Sends GET to `request.url` and reports the answer to `receiver` as it arrives. The stop
// flag is looked at least once a second, also while connecting or waiting.
Outcome get(const Request& request, Receiver& receiver);

}  // namespace kinlume::update::transport
