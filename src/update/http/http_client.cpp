#include "update/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <mutex>

#include "host/config/app_config.hpp"
#include "update/common/ascii.hpp"

namespace kinlume::update {

namespace {

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  HttpHead head;
  bool head_delivered = false;
  bool stopped = false;
  std::optional<std::uint64_t> max_body;
  std::uint64_t received = 0;
  // Why the transfer was ended here rather than by libcurl (the body cap).
  std::optional<std::string> cut_off;
  // The last Location a redirect named, for the text of a refused redirect.
  std::string location;
  // The answer whose head is being read; libcurl reports interim answers and the
  // redirects it follows through the same callback.
  int status = 0;
  HeaderList headers;
  bool has_location = false;

  bool deliver_head() {
    head.status = status;
    head.headers = std::move(headers);
    headers.clear();
    char* url = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.url = url;
    head_delivered = true;
    if (on_head && *on_head && !(*on_head)(head)) {
      stopped = true;
      return false;
    }
    // A body that says up front it is too large is refused before any of it is read.
    if (max_body) {
      if (auto value = head.header("Content-Length")) {
        if (auto length = parse_content_length(*value); length && *length > *max_body) {
          cut_off = "the body of " + std::to_string(*length) +
                    " bytes is larger than the limit of " + size_text(*max_body);
          return false;
        }
      }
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
    t->has_location = false;
    return length;
  }
  if (line.empty()) {
    // End of one answer's head. Interim answers (1xx) and redirects that libcurl is
    // about to follow are not the final answer.
    if (t->status >= 100 && t->status < 200) return length;
    if (t->status >= 300 && t->status < 400 && t->has_location) return length;
    return t->deliver_head() ? length : 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    // Obsolete line folding: part of the previous value.
    t->headers.back().second.append(" ").append(trim_ows(line));
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name(line.substr(0, colon));
  std::string value(trim_ows(line.substr(colon + 1)));
  if (header_name_equals(name, "location") && !value.empty()) {
    t->has_location = true;
    t->location = value;
  }
  t->headers.emplace_back(std::move(name), std::move(value));
  return length;
}

// libcurl calls this at least once a second while a transfer runs; a non-zero return
// aborts it (CURLE_ABORTED_BY_CALLBACK).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  return stop->load() ? 1 : 0;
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
  t->received += length;
  if (t->max_body && t->received > *t->max_body) {
    // Without a Content-Length (or with a false one) the cap is met while reading.
    t->cut_off = "the body is larger than the limit of " + size_text(*t->max_body);
    return 0;
  }
  if (t->on_chunk && *t->on_chunk && !(*t->on_chunk)(std::string_view(data, length))) {
    t->stopped = true;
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

std::string send_error(const std::string& url, std::string_view detail) {
  return "error sending request for url (" + url + "): " + std::string(detail);
}

std::string body_error(std::string_view detail) {
  return "error decoding response body: " + std::string(detail);
}

// "30 s", or "1500 ms" for a limit that is no whole number of seconds.
std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() == 0) return "0 s";
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

long clamp_ms(std::chrono::milliseconds ms) {
  return static_cast<long>(std::clamp<long long>(ms.count(), 1, LONG_MAX));
}

curl_off_t info_us(CURL* c, CURLINFO what) {
  curl_off_t us = 0;
  if (curl_easy_getinfo(c, what, &us) != CURLE_OK) return 0;
  return us;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t length = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (length > (kMax - digit) / 10) return std::nullopt;
    length = length * 10 + digit;
  }
  return length;
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Result<void> validate_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return is_tchar(static_cast<unsigned char>(c));
      })) {
    return fail(std::string(kInvalidHeaderName));
  }
  if (!std::all_of(value.begin(), value.end(),
                   [](char c) { return is_value_byte(static_cast<unsigned char>(c)); })) {
    return fail(std::string(kInvalidHeaderValue));
  }
  return {};
}

bool header_name_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return header_name_equals(h.first, name); });
}

Result<void> insert_header(HeaderList& headers, std::string name, std::string value) {
  if (auto valid = validate_header(name, value); !valid) return valid;
  auto first = std::find_if(headers.begin(), headers.end(),
                            [&](const auto& h) { return header_name_equals(h.first, name); });
  if (first == headers.end()) {
    headers.emplace_back(std::move(name), std::move(value));
    return {};
  }
  // The new pair takes the place of the first one of that name; any others go.
  *first = {std::move(name), std::move(value)};
  auto pos = first - headers.begin();
  headers.erase(
      std::remove_if(headers.begin() + pos + 1, headers.end(),
                     [&](const auto& h) { return header_name_equals(h.first, first->first); }),
      headers.end());
  return {};
}

Result<void> append_header(HeaderList& headers, std::string name, std::string value) {
  if (auto valid = validate_header(name, value); !valid) return valid;
  headers.emplace_back(std::move(name), std::move(value));
  return {};
}

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (header_name_equals(n, name)) return v;
  }
  return std::nullopt;
}

std::string HttpClient::user_agent() { return "kinlume-updater/" + std::string(config::kVersion); }

void HttpClient::init_library() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpClient> HttpClient::create(HttpOptions options) {
  init_library();
  if (options.proxy && !known_proxy_scheme(*options.proxy)) {
    return fail("error building HTTP client: unsupported proxy scheme in `" + *options.proxy + "`");
  }
  std::unique_ptr<CURL, CurlDeleter> probe(curl_easy_init());
  if (!probe) return fail("error building HTTP client: the HTTP library could not be initialised");
  return HttpClient(std::move(options));
}

HttpExchange HttpClient::get(const std::string& url, const HeaderList& headers,
                             const HeadHandler& on_head, const ChunkHandler& on_chunk) const {
  auto not_sent = [&](std::string detail) {
    return HttpExchange{std::nullopt, send_error(url, detail)};
  };
  if (url.find('\0') != std::string::npos) return not_sent("invalid URL");
  for (const auto& [name, value] : headers) {
    // Callers validate when they collect headers; checking again here keeps a header
    // from ever splitting the request, whoever built the list.
    if (auto valid = validate_header(name, value); !valid) return {std::nullopt, valid.error()};
  }
  if (options_.timeout && options_.timeout->count() <= 0) return not_sent("operation timed out");

  init_library();
  if (options_.stop && options_.stop->load()) return not_sent("the program is ending");
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return not_sent("the HTTP library could not be initialised");
  CURL* c = handle.get();

  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would
    // remove it).
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_header(headers, "accept")) add("Accept:");  // no libcurl default

  Transfer transfer;
  transfer.curl = c;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;
  transfer.max_body = options_.max_body;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string agent = user_agent();

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never lowers the transport: from an https endpoint the answer could
  // otherwise be fetched in the clear, where anyone on the way may change it.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   options_.insecure_transport ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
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
  if (options_.timeout) {
    auto ms = std::min<long long>(options_.timeout->count(), LONG_MAX);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
  }
  // Without a time limit a silent server would hold this thread for ever; these two hold
  // whatever the caller gives, and a given time limit still bounds the whole request.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(options_.connect_limit));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(
      c, CURLOPT_LOW_SPEED_TIME,
      static_cast<long>(std::clamp<long long>(options_.stall_limit.count(), 1, LONG_MAX)));
  if (options_.proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, options_.proxy->c_str());
    // A proxy given to the check applies to every host; no_proxy from the environment
    // must not route some requests around it.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  }
  if (options_.stop) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, options_.stop.get());
  }
  // A proxy's answer to CONNECT is not the server's answer.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options_.extra_ca_file) {
    // The bundle file is replaced; the system's certificate folder stays in use.
    curl_easy_setopt(c, CURLOPT_CAINFO, options_.extra_ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, options_.extra_ca_file->c_str());
  }

  const auto started = std::chrono::steady_clock::now();
  const CURLcode rc = curl_easy_perform(c);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  HttpExchange exchange;
  if (transfer.head_delivered) exchange.head = std::move(transfer.head);
  if (transfer.cut_off) {
    exchange.failure = body_error(*transfer.cut_off);
    return exchange;
  }
  if (transfer.stopped) return exchange;
  if (rc == CURLE_OK) {
    if (!exchange.head) {
      long code = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
      transfer.status = static_cast<int>(code);
      transfer.deliver_head();
      exchange.head = std::move(transfer.head);
      if (transfer.cut_off) exchange.failure = body_error(*transfer.cut_off);
    }
    return exchange;
  }

  std::string detail = error_text[0] ? std::string(error_text) : curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // Which limit ended it: a given time limit keeps libcurl's text; the two limits that
    // hold without one name themselves. While connecting libcurl waits the shorter of the
    // time limit and the connect limit; once connected, the time limit has passed when
    // this much time has (libcurl's clock counts whole milliseconds, hence the slack).
    const bool connected = info_us(c, CURLINFO_PRETRANSFER_TIME_T) > 0;
    const bool whole_request =
        options_.timeout &&
        (connected ? elapsed + std::chrono::milliseconds(10) >= *options_.timeout
                   : *options_.timeout <= options_.connect_limit);
    if (!whole_request) {
      detail = connected ? "no data received for " + duration_text(options_.stall_limit)
                         : "no connection within " + duration_text(options_.connect_limit);
    }
  } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && !transfer.location.empty()) {
    detail = "refused to follow the redirect to `" + transfer.location + "`: only " +
             (options_.insecure_transport ? "http and https are" : "https is") + " followed";
  }
  exchange.failure = exchange.head ? body_error(detail) : send_error(url, detail);
  return exchange;
}

}  // namespace kinlume::update
