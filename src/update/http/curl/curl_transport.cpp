// The HTTP stack on Linux: libcurl over OpenSSL, one easy handle per request.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

#include "update/common/ascii.hpp"
#include "update/http/header_lines.hpp"
#include "update/http/http_transport.hpp"

namespace kinlume::update::transport {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one request, shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  Receiver* receiver = nullptr;
  const std::atomic<bool>* stop = nullptr;
  bool head_delivered = false;
  bool ended = false;    // a receiver call said to end
  bool stopped = false;  // the stop flag ended it
  // The answer whose head is being read; interim answers come through the same callback.
  int status = 0;
  HeaderList headers;

  bool deliver_head() {
    head_delivered = true;
    if (!receiver->head(status, std::move(headers))) {
      ended = true;
      return false;
    }
    return true;
  }
};

int parse_status_line(std::string_view line) {
  // "HTTP/1.1 200 OK", "HTTP/2 204"
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  std::size_t i = space + 1;
  for (int n = 0; n < 3; ++n, ++i) {
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    t->status = parse_status_line(line);
    t->headers.clear();
    return length;
  }
  if (line.empty()) {
    // End of one answer's head; an interim answer (1xx) is not the answer.
    if (t->status >= 100 && t->status < 200) return length;
    return t->deliver_head() ? length : 0;
  }
  add_header_line(t->headers, line);
  return length;
}

// libcurl calls this at least once a second while a transfer runs; a non-zero return
// aborts it (CURLE_ABORTED_BY_CALLBACK).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->stop || !t->stop->load()) return 0;
  t->stopped = true;
  return 1;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->head_delivered) {
    // An answer without a header block: its head is what libcurl knows of it.
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    t->status = static_cast<int>(code);
    if (!t->deliver_head()) return 0;
  }
  if (length == 0) return 0;
  if (!t->receiver->body(std::string_view(data, length))) {
    t->ended = true;
    return 0;
  }
  return length;
}

bool known_proxy_scheme(std::string_view url) {
  auto end = url.find("://");
  if (end == std::string_view::npos) return false;
  std::string scheme;
  for (char c : url.substr(0, end)) scheme.push_back(lower(c));
  for (std::string_view s : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == s) return true;
  }
  return false;
}

long clamp_ms(long long ms) { return static_cast<long>(std::clamp<long long>(ms, 1, LONG_MAX)); }

curl_off_t info_us(CURL* c, CURLINFO what) {
  curl_off_t us = 0;
  if (curl_easy_getinfo(c, what, &us) != CURLE_OK) return 0;
  return us;
}

}  // namespace

void init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::optional<std::string> unusable(const HttpOptions& options) {
  if (options.proxy && !known_proxy_scheme(*options.proxy)) {
    return "unsupported proxy scheme in `" + *options.proxy + "`";
  }
  std::unique_ptr<CURL, CurlDeleter> probe(curl_easy_init());
  if (!probe) return "the HTTP library could not be initialised";
  return std::nullopt;
}

Outcome get(const Request& request, Receiver& receiver) {
  const HttpOptions& options = request.options;
  const auto started = Clock::now();
  std::optional<std::chrono::milliseconds> left;
  if (request.deadline) {
    left = std::chrono::ceil<std::chrono::milliseconds>(*request.deadline - started);
    if (left->count() <= 0) return {Ending::TimedOut, {}};
  }
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return {Ending::Failed, "the HTTP library could not be initialised"};
  CURL* c = handle.get();

  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would
    // remove it).
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_header(request.headers, "accept")) add("Accept:");  // no libcurl default

  Transfer transfer;
  transfer.curl = c;
  transfer.receiver = &receiver;
  transfer.stop = options.stop.get();
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, request.url.href.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The client follows redirects itself, checking each hop.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  // The caller's headers (they may carry credentials) are never shown to a proxy.
  curl_easy_setopt(c, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (left) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, clamp_ms(left->count()));
  // Without a time limit a silent server would hold this thread for ever; these two hold
  // whatever the caller gives, and a given time limit still bounds the whole request.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(options.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(
      c, CURLOPT_LOW_SPEED_TIME,
      static_cast<long>(std::clamp<long long>(options.stall_limit.count(), 1, LONG_MAX)));
  if (options.proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, options.proxy->c_str());
    // A proxy given to the check applies to every host; no_proxy from the environment
    // must not route some requests around it.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  }
  if (options.stop) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  }
  // A proxy's answer to CONNECT is not the server's answer.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.extra_ca_file) {
    // The bundle file is replaced; the system's certificate folder stays in use.
    curl_easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, options.extra_ca_file->c_str());
  }

  const CURLcode rc = curl_easy_perform(c);
  if (transfer.ended) return {Ending::EndedByCaller, {}};
  if (rc == CURLE_OK) {
    if (!transfer.head_delivered) {
      long code = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
      transfer.status = static_cast<int>(code);
      if (!transfer.deliver_head()) return {Ending::EndedByCaller, {}};
    }
    return {Ending::Complete, {}};
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.stopped) return {Ending::Stopped, {}};
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // Which limit ended it. While connecting libcurl waits the shorter of the time left and
    // the connect limit; once connected, the time limit has passed when the deadline has
    // (libcurl's clock counts whole milliseconds, hence the slack).
    const bool connected = info_us(c, CURLINFO_PRETRANSFER_TIME_T) > 0;
    const bool whole_request =
        left && (connected ? Clock::now() + std::chrono::milliseconds(10) >= *request.deadline
                           : *left <= options.connect_limit);
    if (whole_request) return {Ending::TimedOut, {}};
    return {connected ? Ending::Stalled : Ending::ConnectLimit, {}};
  }
  return {Ending::Failed, error_text[0] ? std::string(error_text) : curl_easy_strerror(rc)};
}

}  // namespace kinlume::update::transport
