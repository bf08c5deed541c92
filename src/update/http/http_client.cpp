#include "update/http/http_client.hpp"

#include <mutex>

#include "host/config/app_config.hpp"
#include "update/common/url.hpp"
#include "update/http/http_transport.hpp"

namespace kinlume::update {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many redirects are followed for one request.
constexpr int kMaxRedirects = 10;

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

bool is_redirect(int status) { return status >= 300 && status <= 399; }

// Only the origin the caller named may see its credentials: a hop to another scheme, host
// or port goes without them.
bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

HeaderList without_credentials(HeaderList headers) {
  std::erase_if(headers, [](const auto& h) {
    return header_name_equals(h.first, "authorization") || header_name_equals(h.first, "cookie") ||
           header_name_equals(h.first, "proxy-authorization");
  });
  return headers;
}

// Receives one hop's answer: a redirect's head is kept for the next hop; any other answer
// goes to the caller's handlers, under the body cap.
class HopReceiver final : public transport::Receiver {
 public:
  HopReceiver(const HeadHandler& on_head, const ChunkHandler& on_chunk,
              std::optional<std::uint64_t> max_body)
      : on_head_(on_head), on_chunk_(on_chunk), max_body_(max_body) {}

  bool head(int status, HeaderList headers) override {
    HttpHead head{status, std::move(headers), url_};
    if (is_redirect(status)) {
      if (auto location = head.header("location"); location && !location->empty()) {
        location_ = *location;
        return false;
      }
    }
    head_ = std::move(head);
    if (on_head_ && !on_head_(*head_)) {
      ended_by_caller_ = true;
      return false;
    }
    if (auto value = head_->header("content-length")) expected_ = parse_content_length(*value);
    // A body that says up front it is too large is refused before any of it is read.
    if (max_body_ && expected_ && *expected_ > *max_body_) {
      cut_off_ = "the body of " + std::to_string(*expected_) +
                 " bytes is larger than the limit of " + size_text(*max_body_);
      return false;
    }
    return true;
  }

  bool body(std::string_view chunk) override {
    if (!head_) return false;
    received_ += chunk.size();
    if (max_body_ && received_ > *max_body_) {
      // Without a Content-Length (or with a false one) the cap is met while reading.
      cut_off_ = "the body is larger than the limit of " + size_text(*max_body_);
      return false;
    }
    if (on_chunk_ && !on_chunk_(chunk)) {
      ended_by_caller_ = true;
      return false;
    }
    return true;
  }

  void start_hop(const std::string& url) {
    url_ = url;
    location_.reset();
  }

  const std::optional<std::string>& location() const { return location_; }
  std::optional<HttpHead>& final_head() { return head_; }
  bool ended_by_caller() const { return ended_by_caller_; }
  const std::optional<std::string>& cut_off() const { return cut_off_; }
  std::uint64_t received() const { return received_; }
  std::optional<std::uint64_t> expected() const { return expected_; }

 private:
  const HeadHandler& on_head_;
  const ChunkHandler& on_chunk_;
  std::optional<std::uint64_t> max_body_;
  std::string url_;
  std::optional<std::string> location_;
  std::optional<HttpHead> head_;
  bool ended_by_caller_ = false;
  std::optional<std::string> cut_off_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> expected_;
};

}  // namespace

std::string HttpClient::user_agent() { return "kinlume-updater/" + std::string(config::kVersion); }

void HttpClient::init_library() {
  static std::once_flag once;
  std::call_once(once, [] { transport::init(); });
}

Result<HttpClient> HttpClient::create(HttpOptions options) {
  init_library();
  if (auto reason = transport::unusable(options)) {
    return fail("error building HTTP client: " + *reason);
  }
  return HttpClient(std::move(options));
}

HttpExchange HttpClient::get(const std::string& url, const HeaderList& headers,
                             const HeadHandler& on_head, const ChunkHandler& on_chunk) const {
  auto not_sent = [&](std::string_view detail) {
    return HttpExchange{std::nullopt, send_error(url, detail)};
  };
  for (const auto& [name, value] : headers) {
    // Callers validate when they collect headers; checking again here keeps a header
    // from ever splitting the request, whoever built the list.
    if (auto valid = validate_header(name, value); !valid) return {std::nullopt, valid.error()};
  }
  if (options_.timeout && options_.timeout->count() <= 0) return not_sent("operation timed out");
  auto parsed = parse_url(url);
  if (!parsed) return not_sent(parsed.error());
  if (parsed->scheme != "https" && parsed->scheme != "http") {
    return not_sent("the scheme `" + parsed->scheme + "` is not spoken: only http and https are");
  }

  init_library();
  const auto started = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (options_.timeout) deadline = started + *options_.timeout;

  HeaderList sent = headers;
  if (!has_header(sent, "user-agent")) sent.emplace_back("User-Agent", user_agent());

  HopReceiver receiver(on_head, on_chunk, options_.max_body);
  Url current = std::move(*parsed);
  for (int redirects = 0;; ++redirects) {
    if (options_.stop && options_.stop->load()) return not_sent("the program is ending");
    receiver.start_hop(current.href);
    const transport::Outcome outcome =
        transport::get(transport::Request{current, sent, options_, deadline}, receiver);

    if (receiver.location() && outcome.ending == transport::Ending::EndedByCaller) {
      // A redirect never lowers the transport: from an https endpoint the answer could
      // otherwise be fetched in the clear, where anyone on the way may change it. Each
      // hop is checked here, before it is taken.
      const std::string& location = *receiver.location();
      auto next = resolve_url(current, location);
      const bool allowed =
          next && (next->scheme == "https" || (options_.insecure_transport && next->scheme == "http"));
      if (!allowed) {
        return not_sent("refused to follow the redirect to `" + location + "`: only " +
                        (options_.insecure_transport ? "http and https are" : "https is") +
                        " followed");
      }
      if (redirects == kMaxRedirects) {
        return not_sent("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
      }
      if (!same_origin(current, *next)) sent = without_credentials(std::move(sent));
      current = std::move(*next);
      continue;
    }

    HttpExchange exchange;
    exchange.head = std::move(receiver.final_head());
    if (receiver.cut_off()) {
      exchange.failure = body_error(*receiver.cut_off());
      return exchange;
    }
    std::string detail;
    switch (outcome.ending) {
      case transport::Ending::Complete:
        // A connection closed before the length the head announced is a broken body, however
        // the stack reports it (204 and 304 answers carry no body whatever their length says).
        if (exchange.head && exchange.head->status != 204 && exchange.head->status != 304 &&
            receiver.expected() && receiver.received() < *receiver.expected()) {
          exchange.failure = body_error(
              "transfer closed with " + std::to_string(*receiver.expected() - receiver.received()) +
              " bytes remaining to read");
        }
        return exchange;
      case transport::Ending::EndedByCaller:
        return exchange;
      case transport::Ending::TimedOut: {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        detail = "Operation timed out after " + std::to_string(elapsed.count()) +
                 " milliseconds with " + std::to_string(receiver.received());
        if (receiver.expected()) detail += " out of " + std::to_string(*receiver.expected());
        detail += " bytes received";
        break;
      }
      case transport::Ending::ConnectLimit:
        detail = "no connection within " + duration_text(options_.connect_limit);
        break;
      case transport::Ending::Stalled:
        detail = "no data received for " +
                 duration_text(std::chrono::duration_cast<std::chrono::milliseconds>(
                     options_.stall_limit));
        break;
      case transport::Ending::Stopped:
        detail = "the program is ending";
        break;
      case transport::Ending::Failed:
        detail = outcome.detail;
        break;
    }
    exchange.failure = exchange.head ? body_error(detail) : send_error(url, detail);
    return exchange;
  }
}

}  // namespace kinlume::update
