/*
 * Checks what a download reports and delivers. The Download tests start an HTTPS server under a
 * test certificate authority, run download_package against its routes, and compare the events on a
 * recording channel, the bytes that reached the sink and the returned result. How the body is cut
 * into pieces isn't fixed, so events are compared through summarise, which folds a run of Progress
 * into one word. The status texts and the length parser are tested directly, without a server.
 */
#include "update/package/download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "support/linux/https_server.hpp"
#include "support/recording_channel.hpp"
#include "support/linux/test_ca.hpp"

namespace kinlume::update {
namespace {

using nlohmann::json;
using test_support::HttpsServer;
using test_support::RecordingChannel;
using test_support::TestCa;

// The events in a compact form: "Started(11) Progress Progress Finished", with the
// Progress lengths summed separately.
struct EventSummary {
  std::string kinds;
  std::size_t progress_bytes = 0;
  std::size_t progress_events = 0;
};

// Turns the recorded messages into one comparable line. A first pass writes the words, a second
// adds up the chunk lengths, since the first skips the rest of its work for a folded Progress.
EventSummary summarise(const std::vector<json>& messages) {
  EventSummary s;
  for (const json& m : messages) {
    const std::string event = m.at("event");
    // The space goes in before the event is known. A second Progress therefore finds "Started(11)
    // Progress " and only takes the space off again.
    if (!s.kinds.empty()) s.kinds += ' ';
    if (event == "Started") {
      // at() throws when the key is absent, so an unknown length has to be sent as an explicit
      // null.
      const json& length = m.at("data").at("contentLength");
      s.kinds += "Started(" + (length.is_null() ? std::string("null") : length.dump()) + ")";
    } else if (event == "Progress") {
      if (s.kinds.ends_with("Progress ")) {
        s.kinds.erase(s.kinds.size() - 1);  // one word for a run of Progress events
        continue;
      }
      s.kinds += "Progress";
      ++s.progress_events;
    } else {
      // Whatever is neither Started nor Progress, such as Finished, must carry no data.
      EXPECT_FALSE(m.contains("data")) << m.dump();
      s.kinds += event;
    }
  }
  for (const json& m : messages) {
    if (m.at("event") == "Progress") {
      s.progress_bytes += m.at("data").at("chunkLength").get<std::size_t>();
    }
  }
  return s;
}

// A sink that keeps the body in `out`.
PackageSink collect(std::string& out) {
  // Emptied when the sink is made, so one string can serve several downloads in turn. The sink
  // keeps a reference, so the string must outlive it.
  out.clear();
  return [&out](std::span<const std::uint8_t> piece) {
    out.append(piece.begin(), piece.end());
    return Result<void>();
  };
}

TEST(DownloadStatus, TextsUseTheStandardReasonPhrases) {
  EXPECT_EQ(download_status_error(404), "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(download_status_error(500),
            "`Download request failed with status: 500 Internal Server Error`");
  // 599 has no standard phrase and gets the placeholder; the number is still shown.
  EXPECT_EQ(download_status_error(599),
            "`Download request failed with status: 599 <unknown status code>`");
  EXPECT_EQ(download_status_error(304), "`Download request failed with status: 304 Not Modified`");

  struct Case {
    std::string value;
    std::optional<std::uint64_t> length;
  };
  // One leading plus and leading zeros are accepted, and digits are read as decimal. The largest
  // 64-bit value, 18446744073709551615, still parses; one more gives no length instead of wrapping
  // round to 0.
  const std::vector<Case> cases = {
      {"0", 0},
      {"11", 11},
      {"+11", 11},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1 1", std::nullopt},
      {"12abc", std::nullopt},
      {"0x10", std::nullopt},
      {"++1", std::nullopt},
      {"1\x80", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

TEST(Download, EventsAndFailuresAgainstAnHttpsServer) {
  TestCa ca;
  HttpsServer server(ca);
  // 15 bytes long, the number that the "+15" header and the Started(15) rows depend on.
  const std::string body = "MZ package body";
  const std::string big(300000, 'x');
  server.route("/with-length", HttpsServer::reply(200, body, "application/octet-stream"));
  server.route("/plus-length", HttpsServer::raw_length(200, body, "+15"));
  server.route("/no-length", HttpsServer::chunked({"MZ pac", "kage", " body"}));
  server.route("/bad-length", HttpsServer::raw_length(200, body, "99999999999999999999"));
  server.route("/big", HttpsServer::chunked({big.substr(0, 100000), big.substr(100000)}));
  server.route("/empty", HttpsServer::reply(200, ""));
  server.route("/teapot", HttpsServer::reply(418, "short and stout", "text/plain"));
  server.route("/unknown", HttpsServer::reply(599, "?", "text/plain"));
  // Five bytes of a promised 100: the download starts and makes progress, then fails while reading
  // the body.
  server.route("/dropped", HttpsServer::drop_body("MZ pa", 100));
  server.route("/stalled-body", server.stall_body("MZ pa", 100));
  server.route("/stalled-head", server.stall_then(HttpsServer::reply(200, body)));

  struct Case {
    std::string path;
    std::optional<int> timeout_ms;
    std::string events;  // summary of the events sent
    std::string bytes;   // the package, on success
    std::string error;   // exact text, or a prefix when it ends with "*"
  };
  // Only the start of these texts is compared; what follows the star's place is left open.
  const std::string kReadFailed = "error decoding response body: *";
  const std::string kSendFailed = "error sending request for url (" + server.url("/stalled-head");
  // Started comes only with a body: the empty answer gives Finished alone, and refused statuses or
  // a stalled head give no event at all. A length too large to parse counts as unknown and doesn't
  // fail the download. "/missing" has no route, which is what brings the 404.
  const std::vector<Case> cases = {
      {"/with-length", {}, "Started(15) Progress Finished", body, ""},
      {"/plus-length", {}, "Started(15) Progress Finished", body, ""},
      {"/no-length", {}, "Started(null) Progress Finished", body, ""},
      {"/bad-length", {}, "Started(null) Progress Finished", body, ""},
      {"/big", {}, "Started(null) Progress Finished", big, ""},
      {"/empty", {}, "Finished", "", ""},
      {"/missing", {}, "", "", "`Download request failed with status: 404 Not Found`"},
      {"/teapot", {}, "", "", "`Download request failed with status: 418 I'm a teapot`"},
      {"/unknown", {}, "", "", "`Download request failed with status: 599 <unknown status code>`"},
      {"/dropped", {}, "Started(100) Progress", "", kReadFailed},
      // Time limits last: the stalled answers hold their connections until released.
      {"/stalled-body", 300, "Started(100) Progress", "", kReadFailed},
      {"/stalled-head", 300, "", "", kSendFailed + "*"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PendingUpdate update;
    update.download_url = server.url(c.path);
    // The server's certificate comes from the test authority, so the client has to be told to
    // trust it.
    update.http.extra_ca_file = ca.pem_file().string();
    // Set for the stalled rows only, which would otherwise wait for an answer that doesn't come.
    if (c.timeout_ms) update.http.timeout = std::chrono::milliseconds(*c.timeout_ms);
    // Without a usable length the body ends with the connection; ask the server to close.
    update.headers = {{"Connection", "close"}};
    auto channel = std::make_shared<RecordingChannel>();

    std::string stored;
    auto result = download_package(update, channel, collect(stored));
    const EventSummary events = summarise(channel->messages());
    EXPECT_EQ(events.kinds, c.events);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, c.bytes.size());
      EXPECT_EQ(stored, c.bytes);
      EXPECT_EQ(events.progress_bytes, c.bytes.size());  // chunks add up to the body
    } else {
      ASSERT_FALSE(result.ok());
      if (c.error.ends_with('*')) {
        EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 1)))
            << result.error();
      } else {
        EXPECT_EQ(result.error(), c.error);
      }
    }
  }
  // Lets the stalled answers go before the same server is asked for more downloads.
  server.release();

  // The body came in more than one piece and each piece had its own Progress event.
  PendingUpdate update;
  update.download_url = server.url("/big");
  update.http.extra_ca_file = ca.pem_file().string();
  auto channel = std::make_shared<RecordingChannel>();
  std::string stored;
  ASSERT_TRUE(download_package(update, channel, collect(stored)).ok());
  // Counts raw messages, as the summary would hide the number of pieces. Started and Finished take
  // two, so more than three means at least two Progress events.
  EXPECT_GT(channel->messages().size(), 3u);

  // A piece the sink can't store ends the download with the sink's text, before Finished.
  channel = std::make_shared<RecordingChannel>();
  // The sink takes the first piece and refuses the second, which relies on "/big" arriving in
  // several pieces. The count staying at 2 shows that it isn't called again after refusing.
  int pieces = 0;
  auto refused = download_package(update, channel, [&](std::span<const std::uint8_t>) {
    return ++pieces == 2 ? Result<void>(fail("No space left on device (os error 28)"))
                         : Result<void>();
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No space left on device (os error 28)");
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(summarise(channel->messages()).kinds, "Started(null) Progress");
}

TEST(Download, AcceptDefaultsToOctetStreamAndGivenHeadersAreSentAsGiven) {
  TestCa ca;
  HttpsServer server(ca);
  server.route("/p", HttpsServer::reply(200, "MZ"));
  PendingUpdate update;
  update.download_url = server.url("/p");
  update.http.extra_ca_file = ca.pem_file().string();

  std::string stored;
  // A null channel is allowed: the download runs with nobody listening to its events.
  ASSERT_TRUE(download_package(update, nullptr, collect(stored)).ok());
  // A repeated name must go out twice, and the lower-case "accept" must replace the default, since
  // header names ignore case.
  update.headers = {{"X-Tag", "one"}, {"X-Tag", "two"}, {"accept", "application/x-msdownload"}};
  ASSERT_TRUE(download_package(update, nullptr, collect(stored)).ok());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  // Only the prefix is compared, so the test doesn't depend on what follows the slash.
  EXPECT_TRUE(requests[0].header("User-Agent").starts_with("kinlume-updater/"));
  // A count of one shows that the default wasn't sent beside the given value.
  EXPECT_EQ(requests[1].header_count("Accept"), 1u);
  EXPECT_EQ(requests[1].header("Accept"), "application/x-msdownload");
  EXPECT_EQ(requests[1].header_count("X-Tag"), 2u);
}

}  // namespace
}  // namespace kinlume::update
