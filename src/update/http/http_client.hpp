#pragma once
// http/: the HTTPS client that the check and the download share.
// The updater's HTTPS client, over the system's HTTP stack (http_transport.hpp: libcurl
// on Linux, WinHTTP on Windows), which only sends and receives. One client carries the
// settings of one check or download (time limit, proxy, trust); each GET is a fresh
// transfer, so clients are cheap to copy and safe to use from several worker threads.
//
// Security: certificate-chain and host-name verification are always on; only http and
// https are spoken, and a redirect is followed to https only (to http as well when the
// configuration allows insecure transport), never to any other scheme. Every transfer
// has a connect limit and a no-progress limit even without a time limit, and a body cap.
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

#include "base/result.hpp"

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

// Limits that hold for every transfer, whether or not the caller gives a time limit, so
// that a server that goes silent or never stops sending can't hold a worker thread or
// the memory forever. Tests shorten them; the program uses the defaults.
struct TransferLimits {
  // Until the connection (TLS included) stands.
  std::chrono::milliseconds connect{30'000};
  // Longest time without a single byte arriving, once connected (the answer's head
  // included).
  std::chrono::seconds stall{60};
  // Largest release manifest, and largest update package.
  std::uint64_t manifest_bytes = std::uint64_t{1} << 20;
  std::uint64_t package_bytes = std::uint64_t{1} << 30;
};

// The expected length from a Content-Length value: only an unsigned decimal number (a
// leading "+" allowed) that fits in 64 bits counts; anything else gives none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// "1 MiB", "1 GiB", "1500 bytes": a size as the error texts give it.
std::string size_text(std::uint64_t bytes);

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

  // dangerousInsecureTransportProtocol: redirects may also lead to plain http.
  bool insecure_transport = false;
  std::chrono::milliseconds connect_limit = TransferLimits{}.connect;
  std::chrono::seconds stall_limit = TransferLimits{}.stall;
  // Largest body read; a larger Content-Length is refused before the body, a body that
  // grows past it is cut off. None: no cap.
  std::optional<std::uint64_t> max_body;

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

// How a GET ended. A send failure (no head arrived) and a body failure (the head was
// handed to on_head, then the body broke) are told apart by `head`.
struct HttpExchange {
  // The final answer's head, once it arrived.
  std::optional<HttpHead> head;
  // The HTTP client's text when the transfer failed:
  // - before the head (no connection, TLS failure, time limit, connect or no-progress
  //   limit, too many redirects, a refused redirect):
  //   "error sending request for url ({url}): {detail}";
  // - after it (time limit, no-progress limit, body cap, connection lost):
  //   "error decoding response body: {detail}".
  std::optional<std::string> failure;

  bool sent() const { return head.has_value(); }
};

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
  // own default Accept is never sent (callers add the Accept they want). A handler that
  // ends the request early (returns false) is no failure.
  HttpExchange get(const std::string& url, const HeaderList& headers, const HeadHandler& on_head,
                   const ChunkHandler& on_chunk) const;

  const HttpOptions& options() const { return options_; }

  // "kinlume-updater/{version}": names the updater component and its version.
  static std::string user_agent();

 private:
  explicit HttpClient(HttpOptions options) : options_(std::move(options)) {}
  HttpOptions options_;
};

}  // namespace kinlume::update
