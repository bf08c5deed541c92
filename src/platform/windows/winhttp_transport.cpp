// The HTTP stack on Windows: WinHTTP in asynchronous mode, one session per request. Its
// callbacks only queue what happened; the calling thread drives the request and looks at
// the stop flag and the limits at least five times a second, so a silent server or the
// end of the program never waits on the system's own time-outs.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/windows/system_message.hpp"
#include "platform/windows/wide_string.hpp"
#include "platform/windows/winhttp_extra_ca.hpp"
#include "update/http/http_transport.hpp"

namespace kinlume::update::transport {

namespace {

using Clock = std::chrono::steady_clock;
using platform::windows::narrow;
using platform::windows::system_message;
using platform::windows::widen;

constexpr auto kPoll = std::chrono::milliseconds(200);
constexpr DWORD kBufferSize = 64 * 1024;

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

// The system's text for a WinHTTP error code, with the code.
std::string error_text(DWORD code) {
  std::string text = system_message(code, ::GetModuleHandleW(L"winhttp.dll"));
  if (text.empty()) {
    // Wine's WinHTTP has no message texts; the names of the codes a request meets.
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT: text = "The operation timed out"; break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "The server name could not be resolved"; break;
      case ERROR_WINHTTP_CANNOT_CONNECT: text = "Couldn't connect to server"; break;
      case ERROR_WINHTTP_CONNECTION_ERROR: text = "The connection with the server was reset"; break;
      case ERROR_WINHTTP_OPERATION_CANCELLED: text = "The operation was cancelled"; break;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: text = "TLS channel error"; break;
      case ERROR_WINHTTP_SECURE_FAILURE: text = "TLS certificate check failed"; break;
      case ERROR_WINHTTP_SECURE_INVALID_CA: text = "unable to get local issuer certificate"; break;
      case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        text = "no alternative certificate subject name matches the host name";
        break;
      case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        text = "certificate has expired or is not yet valid";
        break;
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "The server's answer could not be read"; break;
      default: text = "WinHTTP error"; break;
    }
  }
  return text + " (" + std::to_string(code) + ")";
}

// What WinHTTP found wrong with the server's certificate, worded like the Linux client's
// TLS library so that one failure reads alike on both.
std::string certificate_faults(DWORD flags) {
  std::string out;
  auto add = [&](DWORD flag, const char* text) {
    if (!(flags & flag)) return;
    if (!out.empty()) out += "; ";
    out += text;
  };
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "unable to get local issuer certificate");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
      "no alternative certificate subject name matches the host name");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "certificate has expired or is not yet valid");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate revoked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "revocation check failed");
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid certificate");
  add(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "TLS channel error");
  return out;
}

bool secure_failure(DWORD code) {
  return code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_INVALID_CA ||
         code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
         code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
         code == ERROR_WINHTTP_SECURE_INVALID_CERT;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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

enum class Event { Connected, SendDone, HeadersReady, ReadDone, Error, SecureFailure, Closing };

struct Happening {
  Event event;
  DWORD value = 0;  // bytes read, error code or certificate fault flags
};

// What the callbacks share with the calling thread, and the buffer WinHTTP reads into.
struct Mailbox {
  std::vector<char> buffer = std::vector<char>(kBufferSize);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Happening> queue;

  void post(Happening h) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(h);
    }
    changed.notify_one();
  }

  std::optional<Happening> take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, wait, [&] { return !queue.empty(); })) return std::nullopt;
    Happening h = queue.front();
    queue.pop_front();
    return h;
  }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* box = reinterpret_cast<Mailbox*>(context);
  if (!box) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      box->post({Event::Connected});
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      box->post({Event::SendDone});
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      box->post({Event::HeadersReady});
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      box->post({Event::ReadDone, length});
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      box->post({Event::Error, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError});
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      box->post({Event::SecureFailure, info ? *static_cast<DWORD*>(info) : 0});
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      box->post({Event::Closing});
      break;
    default:
      break;
  }
}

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
  // Wine's WinHTTP reports its receive time-out as the socket's WSAETIMEDOUT.
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
    // WinHTTP's own time-outs are set to the limits; they stand behind the watch in drive().
    if (request_.deadline && Clock::now() >= *request_.deadline) return {Ending::TimedOut, {}};
    return {connected_ ? Ending::Stalled : Ending::ConnectLimit, {}};
  }
  if (code == ERROR_WINHTTP_OPERATION_CANCELLED && request_.options.stop &&
      request_.options.stop->load()) {
    return {Ending::Stopped, {}};
  }
  std::string detail = error_text(code);
  if (secure_failure(code) && certificate_flags_) detail += ": " + certificate_faults(certificate_flags_);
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
    if (agent.empty() && lower_ascii(name) == "user-agent") {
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

  std::string host = request_.url.host;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  connection_.reset(::WinHttpConnect(session_.get(), widen(host).c_str(), request_.url.port, 0));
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
  if (own_trust_) {
    // Only the unknown authority is let pass here; the chain is checked against the extra
    // authorities (with the host name) once the handshake is done, before anything is read.
    // WinHTTP's own name and date checks are left to that check too (it makes both), so
    // that a refusal names its reason on every system.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    if (!::WinHttpSetOption(handle_, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security)) {
      return failed(::GetLastError());
    }
  }
  const DWORD notify = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                       WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_HANDLES;
  if (::WinHttpSetStatusCallback(handle_, on_status, notify, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return failed(::GetLastError());
  }
  callback_set_ = true;
  auto context = reinterpret_cast<DWORD_PTR>(&box_);
  ::WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  if (!lines.empty() &&
      !::WinHttpAddRequestHeaders(handle_, lines.c_str(), static_cast<DWORD>(-1),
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

  HeaderList headers;
  const std::string text = latin1_narrow(raw);
  std::size_t at = text.find("\r\n");  // past the status line
  while (at != std::string::npos && at + 2 < text.size()) {
    const std::size_t start = at + 2;
    at = text.find("\r\n", start);
    const std::string line = text.substr(start, at == std::string::npos ? at : at - start);
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    headers.emplace_back(line.substr(0, colon), std::move(value));
  }
  if (!receiver_.head(static_cast<int>(status), std::move(headers))) {
    return {Ending::EndedByCaller, {}};
  }
  if (!::WinHttpReadData(handle_, buffer_.data(), kBufferSize, nullptr)) {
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
          PCCERT_CONTEXT certificate = nullptr;
          DWORD size = sizeof certificate;
          if (!::WinHttpQueryOption(handle_, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                                    &size) ||
              !certificate) {
            return failed(::GetLastError());
          }
          std::string host = request_.url.host;
          if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
          const std::string fault = platform::windows::check_extra_ca(
              certificate, widen(host), *request_.options.extra_ca_file);
          ::CertFreeCertificateContext(certificate);
          if (!fault.empty()) {
            return {Ending::Failed, fault};
          }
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
        if (!::WinHttpReadData(handle_, buffer_.data(), kBufferSize, nullptr)) {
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
  if (options.proxy && !lower_ascii(*options.proxy).starts_with("http://")) {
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
  // Wine reports any refused chain as a channel error without fault flags.
  const DWORD code = strict.error_code();
  const bool unknown_authority =
      code == ERROR_WINHTTP_SECURE_INVALID_CA ||
      ((code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) &&
       (strict.certificate_flags() == 0 ||
        strict.certificate_flags() == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA));
  if (outcome.ending == Ending::Failed && unknown_authority && request.options.extra_ca_file) {
    Attempt trusted(request, receiver, true);
    return trusted.run();
  }
  return outcome;
}

}  // namespace kinlume::update::transport
