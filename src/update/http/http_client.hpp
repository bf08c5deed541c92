#pragma once
// http/: the HTTPS client that the check and the download share.
// The updater's HTTPS client, on libcurl. One client carries the settings of one check
// or download (time limit, proxy, trust); each GET is a fresh transfer, so clients are
// cheap to copy and safe to use from several worker threads at once.
//
// Security: certificate-chain and host-name verification are always on; only http and
// https are spoken, also after a redirect.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/result.hpp"

namespace kinlume::update {

// Request or response headers as [name, value] pairs, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kInvalidHeaderName = "invalid HTTP header name";
inline constexpr std::string_view kInvalidHeaderValue = "failed to parse header value";

// A name must be an HTTP token; a value may hold visible ASCII, space, tab and bytes
// from 0x80 up (never CR, LF or other controls, which could split the request).
Result<void> validate_header(std::string_view name, std::string_view value);

// Header names compare without regard to ASCII case.
bool header_name_equals(std::string_view a, std::string_view b);
bool has_header(const HeaderList& headers, std::string_view name);

// Validates the pair and adds it; an earlier pair with the same name is replaced (the
// update check's rule).
Result<void> insert_header(HeaderList& headers, std::string name, std::string value);
// Validates the pair and adds it at the end; names may repeat (the download's rule).
Result<void> append_header(HeaderList& headers, std::string name, std::string value);

struct HttpOptions {
  // Limit for each whole request: connection, answer and the entire body. None: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Absolute URL of a proxy through which every request goes, whatever its scheme.
  // None: the client's own settings (the usual proxy environment variables).
  std::optional<std::string> proxy;
  // PEM file with extra trust anchors, added to the system trust store. Only test builds
  // set it, so that local servers with certificates made at test time are accepted.
  std::optional<std::string> extra_ca_file;
  // There is deliberately no switch that turns certificate or host-name checks off: the
  // configuration's dangerousAccept* keys are read but never weaken TLS.

  // Set by the host when the program ends: a transfer in progress is abandoned at its next
  // progress report (at least once a second, also while connecting or stalled), so ending
  // never waits for a slow server. Its error is the usual send or body error.
  std::shared_ptr<const std::atomic<bool>> stop;
};

// The head of the final answer (after redirects).
struct HttpHead {
  int status = 0;
  HeaderList headers;  // in arrival order, names as the server wrote them
  std::string url;     // the URL that answered, after redirects

  // First header of that name (ASCII case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Called once, when the final answer's head has arrived and before any of its body.
// Return false to end the request there, without reading the body; that is no error.
using HeadHandler = std::function<bool(const HttpHead& head)>;
// Called for each piece of the body, in arrival order, as it arrives. Return false to
// end the request there; that is no error either.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

class HttpClient {
 public:
  // Sets up the HTTP library and its TLS library once per process. libcurl's global set-up
  // is not thread-safe: the host calls this on the main thread before any other thread
  // exists; later calls (from create() and get()) do nothing.
  static void init_library();

  // Fails with the HTTP client's text when the settings can't be used (for example a
  // proxy with an unsupported scheme).
  static Result<HttpClient> create(HttpOptions options);

  // Streams one GET. The User-Agent is user_agent() unless `headers` name one; curl's
  // own default Accept is never sent (callers add the Accept they want).
  //
  // Errors (the HTTP client's texts):
  // - before the head arrived (no connection, TLS failure, time limit, too many
  //   redirects): "error sending request for url ({url}): {detail}";
  // - after the head was handed to on_head (time limit or connection lost while the
  //   body was read): "error decoding response body: {detail}".
  // A caller that must tell the two apart notes whether on_head was called.
  Result<HttpHead> get(const std::string& url, const HeaderList& headers,
                       const HeadHandler& on_head, const ChunkHandler& on_chunk) const;

  const HttpOptions& options() const { return options_; }

  // "kinlume-updater/{version}": names the updater component and its version.
  static std::string user_agent();

 private:
  explicit HttpClient(HttpOptions options) : options_(std::move(options)) {}
  HttpOptions options_;
};

}  // namespace kinlume::update
