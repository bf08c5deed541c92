// The HTTP stack on Windows: WinHTTP in asynchronous mode, one session per request. Its
// callbacks only queue what happened; the calling thread drives the request and looks at
// the stop flag and the limits at least five times a second, so a silent server or the
// end of the program never waits on the system's own time-outs.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/windows/wide_string.hpp"
#include "update/common/ascii.hpp"
#include "update/http/header_lines.hpp"
#include "update/http/http_transport.hpp"
#include "update/http/winhttp/error_text.hpp"
#include "update/http/winhttp/mailbox.hpp"
#include "update/http/winhttp/test_trust.hpp"
#include "update/http/winhttp/wine_quirks.hpp"

namespace kinlume::update::transport {

namespace {

using Clock = std::chrono::steady_clock;
using platform::windows::widen;
using winhttp::certificate_faults;
using winhttp::error_text;
using winhttp::Event;
using winhttp::Mailbox;

constexpr auto kPoll = std::chrono::milliseconds(200);

// Header text travels byte for byte: each byte is one UTF-16 unit below 0x100 and back.
std::wstring latin1_widen(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string latin1_narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

// The host as WinHTTP takes it: an IPv6 address without its brackets.
std::string host_name(const Url& url) {
  const std::string& host = url.host;
  if (host.size() > 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

// "http://proxy.example:8080/" as WinHTTP names a proxy: "proxy.example:8080".
std::string proxy_server(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start != std::string_view::npos) url.remove_prefix(start + 3);
  return std::string(url.substr(0, url.find_first_of("/?#")));
}

struct InternetCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(static_cast<HINTERNET>(handle)); }
};
using Handle = std::unique_ptr<void, InternetCloser>;

// One request on one connection. `own_trust`: the server's chain may be unknown to the
// system store and is then checked against the extra authorities before anything is read.
class Attempt {
 public:
  Attempt(const Request& request, Receiver& receiver, bool own_trust)
      : request_(request), receiver_(receiver), own_trust_(own_trust) {}

  Outcome run();
  // WinHTTP's certificate fault flags of a failed TLS handshake (0 when none came).
  DWORD certificate_flags() const { return certificate_flags_; }
  DWORD error_code() const { return error_code_; }

 private:
  Outcome open();
  Outcome drive();
  Outcome failed(DWORD code);
  void close();
  std::optional<Outcome> limits(Clock::time_point now) const;
  Outcome on_headers();

  const Request& request_;
  Receiver& receiver_;
  const bool own_trust_;
  // On the heap: should WinHTTP never say it is done with the request, the callbacks keep
  // a mailbox that outlives this attempt (it is then left behind on purpose).
  std::unique_ptr<Mailbox> mailbox_ = std::make_unique<Mailbox>();
  Mailbox& box_ = *mailbox_;
  Handle session_;
  Handle connection_;
  HINTERNET handle_ = nullptr;  // the request; closed through close()
  bool callback_set_ = false;
  std::vector<char>& buffer_ = box_.buffer;
  Clock::time_point started_ = Clock::now();
  Clock::time_point last_progress_ = started_;
  bool connected_ = false;
  DWORD certificate_flags_ = 0;
  DWORD error_code_ = 0;
};

Outcome Attempt::failed(DWORD code) {
  error_code_ = code;
  if (winhttp::is_timeout(code)) {
    // WinHTTP's own time-outs are set to the limits; they stand behind the watch in drive().
    if (request_.deadline && Clock::now() >= *request_.deadline) return {Ending::TimedOut, {}};
    return {connected_ ? Ending::Stalled : Ending::ConnectLimit, {}};
  }
  if (code == ERROR_WINHTTP_OPERATION_CANCELLED && request_.options.stop &&
      request_.options.stop->load()) {
    return {Ending::Stopped, {}};
  }
  std::string detail = error_text(code);
  if (winhttp::secure_failure(code) && certificate_flags_)
    detail += ": " + certificate_faults(certificate_flags_);
  return {Ending::Failed, detail};
}

// Which limit, if any, has ended the request by `now`.
std::optional<Outcome> Attempt::limits(Clock::time_point now) const {
  const HttpOptions& o = request_.options;
  if (o.stop && o.stop->load()) return Outcome{Ending::Stopped, {}};
  if (request_.deadline && now >= *request_.deadline) return Outcome{Ending::TimedOut, {}};
  if (!connected_ && now - started_ >= o.connect_limit) return Outcome{Ending::ConnectLimit, {}};
  if (connected_ && now - last_progress_ >= o.stall_limit) return Outcome{Ending::Stalled, {}};
  return std::nullopt;
}

Outcome Attempt::open() {
  const HttpOptions& o = request_.options;
  std::wstring agent;
  std::wstring lines;
  for (const auto& [name, value] : request_.headers) {
    if (agent.empty() && lower(name) == "user-agent") {
      agent = latin1_widen(value);
      continue;
    }
    lines += latin1_widen(name) + L": " + latin1_widen(value) + L"\r\n";
  }

  if (o.proxy) {
    // A proxy given to the check carries every request, whatever the host.
    const std::wstring name = widen(proxy_server(*o.proxy));
    session_.reset(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  } else {
    // The system's proxy settings, with automatic discovery where the system has it.
    session_.reset(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                 WINHTTP_FLAG_ASYNC));
    if (!session_) {
      session_.reset(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                   WINHTTP_FLAG_ASYNC));
    }
  }
  if (!session_) return failed(::GetLastError());
  auto clamp = [](auto limit) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX));
  };
  ::WinHttpSetTimeouts(session_.get(), 0, clamp(o.connect_limit), clamp(o.stall_limit),
                       clamp(o.stall_limit));

  connection_.reset(::WinHttpConnect(session_.get(), widen(host_name(request_.url)).c_str(),
                                     request_.url.port, 0));
  if (!connection_) return failed(::GetLastError());

  // The target is sent exactly as the URL parser wrote it.
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (request_.url.scheme == "https") flags |= WINHTTP_FLAG_SECURE;
  handle_ = ::WinHttpOpenRequest(connection_.get(), L"GET", widen(request_.url.target).c_str(),
                                 nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!handle_) return failed(::GetLastError());

  // Redirects are the client's to follow, hop by hop; no cookie jar, no automatic logon.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(handle_, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  ::WinHttpSetOption(handle_, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  if (own_trust_ && !winhttp::defer_checks_to_test_trust(handle_)) return failed(::GetLastError());
  const DWORD notify = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                       WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                       WINHTTP_CALLBACK_FLAG_HANDLES;
  if (::WinHttpSetStatusCallback(handle_, winhttp::on_status, notify, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return failed(::GetLastError());
  }
  callback_set_ = true;
  auto context = reinterpret_cast<DWORD_PTR>(&box_);
  ::WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  if (!lines.empty() && !::WinHttpAddRequestHeaders(handle_, lines.c_str(), static_cast<DWORD>(-1),
                                                    WINHTTP_ADDREQ_FLAG_ADD)) {
    return failed(::GetLastError());
  }
  if (!::WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, context)) {
    return failed(::GetLastError());
  }
  return {Ending::Complete, {}};
}

Outcome Attempt::on_headers() {
  last_progress_ = Clock::now();
  DWORD size = 0;
  ::WinHttpQueryHeaders(handle_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(handle_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return failed(::GetLastError());
  }
  raw.resize(size / sizeof(wchar_t));
  DWORD status = 0;
  DWORD status_size = sizeof status;
  ::WinHttpQueryHeaders(handle_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                        WINHTTP_NO_HEADER_INDEX);

  HeaderList headers = parse_header_lines(latin1_narrow(raw));
  if (!receiver_.head(static_cast<int>(status), std::move(headers))) {
    return {Ending::EndedByCaller, {}};
  }
  if (!::WinHttpReadData(handle_, buffer_.data(), winhttp::kBufferSize, nullptr)) {
    return failed(::GetLastError());
  }
  return {Ending::Complete, {}};
}

Outcome Attempt::drive() {
  while (true) {
    auto happening = box_.take(kPoll);
    const auto now = Clock::now();
    if (!happening) {
      if (auto limit = limits(now)) return *limit;
      continue;
    }
    switch (happening->event) {
      case Event::Connected:
        connected_ = true;
        last_progress_ = now;
        if (own_trust_) {
          const winhttp::TrustCheck check = winhttp::check_server(handle_, host_name(request_.url),
                                                                  *request_.options.extra_ca_file);
          if (check.error) return failed(*check.error);
          if (!check.fault.empty()) return {Ending::Failed, check.fault};
        }
        break;
      case Event::SendDone:
        connected_ = true;
        last_progress_ = now;
        if (!::WinHttpReceiveResponse(handle_, nullptr)) return failed(::GetLastError());
        break;
      case Event::HeadersReady: {
        Outcome next = on_headers();
        if (next.ending != Ending::Complete) return next;
        break;
      }
      case Event::ReadDone:
        if (happening->value == 0) return {Ending::Complete, {}};
        last_progress_ = now;
        if (!receiver_.body(std::string_view(buffer_.data(), happening->value))) {
          return {Ending::EndedByCaller, {}};
        }
        if (!::WinHttpReadData(handle_, buffer_.data(), winhttp::kBufferSize, nullptr)) {
          return failed(::GetLastError());
        }
        break;
      case Event::Error:
        return failed(happening->value);
      case Event::SecureFailure:
        certificate_flags_ |= happening->value;
        break;
      case Event::Closing:
        return {Ending::Failed, error_text(ERROR_WINHTTP_OPERATION_CANCELLED)};
    }
    if (auto limit = limits(Clock::now())) return *limit;
  }
}

void Attempt::close() {
  if (!handle_) return;
  ::WinHttpCloseHandle(handle_);
  handle_ = nullptr;
  if (!callback_set_) return;
  // The callbacks and a pending read refer to the mailbox: it goes once WinHTTP says it is
  // done with the handle. A stack still stuck in a handshake with a silent server may say
  // so only much later; the mailbox is then left to it, so that ending never waits.
  const auto give_up = Clock::now() + kPoll;
  while (Clock::now() < give_up) {
    auto happening = box_.take(kPoll);
    if (happening && happening->event == Event::Closing) return;
  }
  static_cast<void>(mailbox_.release());
}

Outcome Attempt::run() {
  Outcome outcome = open();
  if (outcome.ending == Ending::Complete && handle_) outcome = drive();
  close();
  connection_.reset();
  session_.reset();
  return outcome;
}

}  // namespace

void init() {}

std::optional<std::string> unusable(const HttpOptions& options) {
  // WinHTTP speaks to proxies in plain HTTP only (https targets through CONNECT).
  if (options.proxy && !lower(*options.proxy).starts_with("http://")) {
    return "unsupported proxy scheme in `" + *options.proxy + "`";
  }
  return std::nullopt;
}

Outcome get(const Request& request, Receiver& receiver) {
  if (request.deadline && Clock::now() >= *request.deadline) return {Ending::TimedOut, {}};
  Attempt strict(request, receiver, false);
  Outcome outcome = strict.run();
  // A test build's extra authorities are tried only once the system store has refused the
  // chain as unknown, and only for that fault: a wrong name or a lapsed certificate stays
  // refused by WinHTTP itself.
  const bool unknown_authority =
      winhttp::refused_as_unknown(strict.error_code(), strict.certificate_flags());
  if (outcome.ending == Ending::Failed && unknown_authority && request.options.extra_ca_file) {
    Attempt trusted(request, receiver, true);
    return trusted.run();
  }
  return outcome;
}

}  // namespace kinlume::update::transport
