/*
 * Streams an update's package from its URL into a sink, chunk by chunk, and reports progress on an
 * optional channel. The HTTP client drives the work through two callbacks: one judges the response
 * head and notes the stated length, the other sends events and passes the bytes on. Both write to
 * local variables of the same call, which are read once the request has returned to choose between
 * an error and the byte count. The status table serves only to word the error for a failed
 * response.
 */
#include "update/package/download.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "update/http/http_client.hpp"
#include "update/http/http_status.hpp"

namespace kinlume::update {
namespace {

using json = nlohmann::json;

struct Reason {
  int status;
  std::string_view phrase;
};

// Searched from the front, so the order doesn't affect the result as long as each code appears
// once. A code left out, such as 306, has no phrase.
constexpr std::array kReasons = {
    Reason{100, "Continue"},
    Reason{101, "Switching Protocols"},
    Reason{102, "Processing"},
    Reason{103, "Early Hints"},
    Reason{200, "OK"},
    Reason{201, "Created"},
    Reason{202, "Accepted"},
    Reason{203, "Non-Authoritative Information"},
    Reason{204, "No Content"},
    Reason{205, "Reset Content"},
    Reason{206, "Partial Content"},
    Reason{207, "Multi-Status"},
    Reason{208, "Already Reported"},
    Reason{226, "IM Used"},
    Reason{300, "Multiple Choices"},
    Reason{301, "Moved Permanently"},
    Reason{302, "Found"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{305, "Use Proxy"},
    Reason{307, "Temporary Redirect"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{402, "Payment Required"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{407, "Proxy Authentication Required"},
    Reason{408, "Request Timeout"},
    Reason{409, "Conflict"},
    Reason{410, "Gone"},
    Reason{411, "Length Required"},
    Reason{412, "Precondition Failed"},
    Reason{413, "Payload Too Large"},
    Reason{414, "URI Too Long"},
    Reason{415, "Unsupported Media Type"},
    Reason{416, "Range Not Satisfiable"},
    Reason{417, "Expectation Failed"},
    Reason{418, "I'm a teapot"},
    Reason{421, "Misdirected Request"},
    Reason{422, "Unprocessable Entity"},
    Reason{423, "Locked"},
    Reason{424, "Failed Dependency"},
    Reason{425, "Too Early"},
    Reason{426, "Upgrade Required"},
    Reason{428, "Precondition Required"},
    Reason{429, "Too Many Requests"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{451, "Unavailable For Legal Reasons"},
    Reason{500, "Internal Server Error"},
    Reason{501, "Not Implemented"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{504, "Gateway Timeout"},
    Reason{505, "HTTP Version Not Supported"},
    Reason{506, "Variant Also Negotiates"},
    Reason{507, "Insufficient Storage"},
    Reason{508, "Loop Detected"},
    Reason{510, "Not Extended"},
    Reason{511, "Network Authentication Required"},
};

// Without a channel the message is dropped and the download goes on just the same.
void send(const std::shared_ptr<bridge::Channel>& events, json message) {
  if (events) events->send(std::move(message));
}

}  // namespace

// The view returned points into a string literal, so it stays valid for as long as the program
// runs.
std::optional<std::string_view> reason_phrase(int status) {
  auto it = std::find_if(kReasons.begin(), kReasons.end(),
                         [status](const Reason& r) { return r.status == status; });
  if (it == kReasons.end()) return std::nullopt;
  return it->phrase;
}

// The backticks are part of the text: 404 gives "`Download request failed with status: 404 Not
// Found`", and 599 ends in "599 <unknown status code>`".
std::string download_status_error(int status) {
  return "`Download request failed with status: " + std::to_string(status) + " " +
         std::string(reason_phrase(status).value_or("<unknown status code>")) + "`";
}

Result<std::uint64_t> download_package(const PendingUpdate& update,
                                       const std::shared_ptr<bridge::Channel>& events,
                                       const PackageSink& sink) {
  // A copy, so the default Accept below goes into this request only. An Accept header the update
  // already carries wins over it.
  HeaderList headers = update.headers;
  if (!has_header(headers, "accept")) headers.emplace_back("Accept", "application/octet-stream");

  auto client = HttpClient::create(update.http);
  if (!client) return std::move(client).take_error();

  std::uint64_t received = 0;
  std::optional<std::uint64_t> expected;
  bool started = false;
  // The chunk callback can only answer true or false, so the sink's own error is kept here until
  // the request has returned.
  std::optional<Error> sink_failure;

  auto on_head = [&](const HttpHead& head) {
    // A failed status ends the request before its body, and the page hears nothing.
    if (!successful(head.status)) return false;
    // Without this header `expected` stays empty, and the Started event then carries a null
    // contentLength.
    if (auto value = head.header("Content-Length")) expected = parse_content_length(*value);
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    // Empty chunks cause no events, so Started waits for the first real bytes. A successful
    // response with an empty body sends Finished alone.
    if (chunk.empty()) return true;
    if (!started) {
      started = true;
      send(events, json{{"event", "Started"},
                        {"data", {{"contentLength", expected ? json(*expected) : json(nullptr)}}}});
    }
    // Carries the size of this chunk, not a running total: chunks of 1000 and 500 bytes report
    // 1000 and 500, and the function returns 1500. It's sent before the sink runs, so a chunk the
    // sink then refuses has been reported but isn't counted in `received`.
    send(events, json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    auto stored = sink(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    if (!stored) {
      sink_failure = std::move(stored).take_error();
      return false;
    }
    received += chunk.size();
    return true;
  };

  auto exchange = client->get(update.download_url, headers, on_head, on_chunk);
  // Looked at first, so the caller gets the sink's own error whatever the exchange says about the
  // stopped request. The head is read only after a failed exchange has been ruled out.
  if (sink_failure) return std::move(*sink_failure);
  if (exchange.failure) return fail(std::move(*exchange.failure));
  if (!successful(exchange.head->status)) return fail(download_status_error(exchange.head->status));

  // Reached on success only. After an error the channel hears nothing more, and the returned error
  // is the only sign of it.
  send(events, json{{"event", "Finished"}});
  return received;
}

}  // namespace kinlume::update
