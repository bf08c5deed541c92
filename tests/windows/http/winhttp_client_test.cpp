// The updater's HTTP client on WinHTTP, under Wine, against the local servers of
// winhttp_test_server (a native program the test script starts): every rule the Linux
// client keeps, with the same texts where the rule is the client's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/credential_hops.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {
namespace {

using Clock = std::chrono::steady_clock;

// "main=1234 other=1235 ... ca=Z:\tmp\ca.pem" from KINLUME_TEST_SERVERS.
std::map<std::string, std::string> servers() {
  std::map<std::string, std::string> out;
  const char* text = std::getenv("KINLUME_TEST_SERVERS");
  std::istringstream in(text ? text : "");
  for (std::string word; in >> word;) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  if (const char* ca = std::getenv("KINLUME_TEST_CA_FILE")) out["ca"] = ca;
  return out;
}

std::string url(const std::string& server, const std::string& path) {
  return "https://localhost:" + servers().at(server) + path;
}

struct Fetched {
  HttpExchange exchange;
  std::string body;
  int chunks = 0;
  std::chrono::milliseconds took{};
};

Fetched fetch(const HttpOptions& options, const std::string& target, const HeaderList& headers = {}) {
  auto client = HttpClient::create(options);
  EXPECT_TRUE(client.ok()) << client.error();
  Fetched out;
  const auto start = Clock::now();
  out.exchange = client->get(
      target, headers, [](const HttpHead&) { return true; },
      [&](std::string_view chunk) {
        out.body.append(chunk);
        ++out.chunks;
        return true;
      });
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return out;
}

// Limits far above what a loaded machine needs, except where a case is about them.
HttpOptions test_options(bool short_limits = false) {
  HttpOptions options;
  options.extra_ca_file = servers().at("ca");
  options.connect_limit = short_limits ? std::chrono::milliseconds(1500) : std::chrono::seconds(20);
  options.stall_limit = short_limits ? std::chrono::seconds(1) : std::chrono::seconds(20);
  options.max_body = 1 << 20;
  return options;
}

TEST(WinHttpClient, KeepsTheRulesOfTheLinuxClient) {
  ASSERT_FALSE(servers().empty()) << "KINLUME_TEST_SERVERS is not set";
  const std::string send = "error sending request for url (";
  const std::string body = "error decoding response body: ";
  const std::string main_port = servers().at("main");
  struct Case {
    std::string name;
    std::string url;
    std::optional<std::string> failure;  // the whole text, or its start with `contains`
    std::string contains = {};
    std::optional<int> status = {};
    std::string body = {};
    std::optional<std::chrono::milliseconds> timeout = {};
    bool short_limits = false;
  };
  const std::vector<Case> cases = {
      {"a plain answer, in pieces", url("main", "/ok"), {}, {}, 200, std::string(40000, 'p')},
      {"a chunked answer", url("main", "/chunks"), {}, {}, 200, "one,two,three"},
      {"ten redirects are followed", url("main", "/hop/20"), {}, {}, 200, "arrived"},
      {"Content-Length over the cap, refused from the head", url("main", "/huge-claim"),
       body + "the body of 5368709120 bytes is larger than the limit of 1 MiB", {}, 200},
      {"a body that never ends, cut at the cap", url("main", "/endless"),
       body + "the body is larger than the limit of 1 MiB", {}, 200},
      {"a connection dropped mid-body", url("main", "/dropped"), body, "", 200},
      {"redirect from https to http", url("main", "/to-http"),
       send + url("main", "/to-http") + "): refused to follow the redirect to `http://localhost:" +
           main_port + "/ok`: only https is followed"},
      {"redirect to a file", url("main", "/to-file"),
       send + url("main", "/to-file") +
           "): refused to follow the redirect to `file:///etc/passwd`: only https is followed"},
      {"eleven redirects", url("main", "/hop/0"),
       send + url("main", "/hop/0") + "): Maximum (10) redirects followed"},
      {"a server silent after the request", url("main", "/stalled-head"),
       send + url("main", "/stalled-head") + "): no data received for 1 s", "", {}, {}, {}, true},
      {"the time limit passes first", url("main", "/stalled-head"),
       send + url("main", "/stalled-head") + "): Operation timed out after ", "", {}, {},
       std::chrono::milliseconds(400)},
      {"a server that never completes TLS", url("silent", "/ok"),
       send + url("silent", "/ok") + "): no connection within 1500 ms", "", {}, {}, {}, true},
      {"certificate from an untrusted authority", url("untrusted", "/ok"),
       send + url("untrusted", "/ok") + "): ", "unable to get local issuer certificate"},
      {"certificate for another host name", url("wrong_name", "/ok"),
       send + url("wrong_name", "/ok") + "): ", "subject name"},
      {"expired certificate", url("expired", "/ok"), send + url("expired", "/ok") + "): ",
       "certificate has expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpOptions options = test_options(c.short_limits);
    options.timeout = c.timeout;
    const Fetched got = fetch(options, c.url);
    if (c.failure) {
      ASSERT_TRUE(got.exchange.failure.has_value()) << "no failure";
      const std::string& text = *got.exchange.failure;
      if (c.contains.empty() && c.failure->back() != ' ' && c.failure->back() != '(' &&
          *c.failure != body) {
        EXPECT_EQ(text, *c.failure);
      } else {
        EXPECT_TRUE(text.starts_with(*c.failure)) << text;
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
      }
    } else {
      EXPECT_FALSE(got.exchange.failure.has_value()) << *got.exchange.failure;
      EXPECT_EQ(got.body.size(), c.body.size());
      EXPECT_TRUE(got.body == c.body) << got.body.substr(0, 100);
    }
    if (c.status) {
      ASSERT_TRUE(got.exchange.head.has_value());
      EXPECT_EQ(got.exchange.head->status, *c.status);
    } else {
      EXPECT_FALSE(got.exchange.head.has_value());
    }
  }
}

TEST(WinHttpClient, SendsItsHeaders) {
  const HeaderList headers = {{"Authorization", "Bearer secret"}, {"X-Kinlume", "1"}};
  for (const char* path : {"/echo", "/to-self"}) {
    SCOPED_TRACE(path);
    const Fetched got = fetch(test_options(), url("main", path), headers);
    ASSERT_FALSE(got.exchange.failure.has_value()) << *got.exchange.failure;
    EXPECT_NE(got.body.find("User-Agent: kinlume-updater/"), std::string::npos) << got.body;
    EXPECT_NE(got.body.find("X-Kinlume: 1"), std::string::npos) << got.body;
    EXPECT_NE(got.body.find("Authorization: Bearer secret"), std::string::npos) << got.body;
    EXPECT_EQ(got.body.find("Accept:"), std::string::npos) << got.body;
  }
}

// The headers of an echo body ("Name: value" lines), as the table's check reads them.
test_support::ReceivedHeader received_by(const std::string& echo) {
  return [echo](const std::string& name) -> std::optional<std::string> {
    std::istringstream lines(echo);
    for (std::string line; std::getline(lines, line);) {
      const auto colon = line.find(": ");
      if (colon == std::string::npos || colon != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i) {
        same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                           std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) return line.substr(colon + 2);
    }
    return std::nullopt;
  };
}

TEST(WinHttpClient, CredentialsGoOnlyToTheOriginTheyWereGivenFor) {
  const int main_port = std::stoi(servers().at("main"));
  const int other_port = std::stoi(servers().at("other"));
  const auto& hops = test_support::credential_hops();
  for (std::size_t i = 0; i < hops.size(); ++i) {
    SCOPED_TRACE(hops[i].name);
    const Fetched got =
        fetch(test_options(), test_support::hop_start(main_port, "/credentials/" + std::to_string(i)),
              test_support::credential_request_headers());
    ASSERT_FALSE(got.exchange.failure.has_value()) << *got.exchange.failure;
    ASSERT_TRUE(got.exchange.head.has_value());
    EXPECT_EQ(got.exchange.head->url,
              test_support::hop_location(hops[i].target, main_port, other_port, "/echo"));
    test_support::expect_received(hops[i].credentials_kept, received_by(got.body));
  }
}

TEST(WinHttpClient, AGivenProxyCarriesTheRequest) {
  // Through a proxy that never answers the request can't connect, though the server itself
  // would answer at once: the request went to the proxy, and the connect limit held there.
  // (A working tunnel can't be shown here: Wine 8's WinHTTP starts TLS with the proxy
  // itself instead of asking it for a tunnel with CONNECT; Windows asks.)
  HttpOptions options = test_options();
  options.connect_limit = std::chrono::milliseconds(1500);
  for (const std::string& proxy : {servers().at("silent"), servers().at("proxy")}) {
    options.proxy = "http://localhost:" + proxy + "/";
    const Fetched hung = fetch(options, url("main", "/ok"));
    ASSERT_TRUE(hung.exchange.failure.has_value());
    EXPECT_EQ(*hung.exchange.failure, "error sending request for url (" + url("main", "/ok") +
                                          "): no connection within 1500 ms");
  }
  // WinHTTP speaks plain HTTP to a proxy only.
  options.proxy = "socks5://localhost:1080/";
  auto client = HttpClient::create(options);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(),
            "error building HTTP client: unsupported proxy scheme in `socks5://localhost:1080/`");
}

TEST(WinHttpClient, TheStopFlagEndsAHangingTransferWithinASecond) {
  HttpOptions options = test_options();
  options.connect_limit = std::chrono::seconds(30);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  options.stop = stop;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop->store(true);
  });
  const Fetched got = fetch(options, url("silent", "/ok"));
  setter.join();
  ASSERT_TRUE(got.exchange.failure.has_value());
  EXPECT_EQ(*got.exchange.failure,
            "error sending request for url (" + url("silent", "/ok") + "): the program is ending");
  EXPECT_LT(got.took, std::chrono::milliseconds(1500)) << got.took.count() << " ms";
  // Once set, no transfer starts.
  const Fetched after = fetch(options, url("main", "/ok"));
  ASSERT_TRUE(after.exchange.failure.has_value());
  EXPECT_EQ(*after.exchange.failure,
            "error sending request for url (" + url("main", "/ok") + "): the program is ending");
}

}  // namespace
}  // namespace kinlume::update
