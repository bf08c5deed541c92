#pragma once
// The HTTP client's faults, one table for both HTTP stacks: each row a route on the local
// servers (tests/support/linux/http_fault_servers.hpp), the client's options, and how the request
// ends. libcurl runs it on Linux (linux/fault_table_test.cpp, servers in the same program),
// WinHTTP under Wine (tests/windows/http, the same servers in a native program). Where the
// two stacks word a failure differently, the row says what each must say.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/credential_hops.hpp"
#include "update/common/ascii.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update::fault_table {

enum class Stack { Curl, WinHttp };

// Each server's port by its name, and "ca": the authority's PEM file.
using Servers = std::map<std::string, std::string>;

// From "main=1234 other=1235 ... ca=/tmp/ca.pem" (HttpFaultServers::where()).
inline Servers parse_servers(std::string_view where) {
  Servers out;
  std::istringstream in{std::string(where)};
  for (std::string word; in >> word;) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

inline std::string url(const Servers& servers, const std::string& server, const std::string& path) {
  return "https://localhost:" + servers.at(server) + path;
}

struct Fetched {
  HttpExchange exchange;
  std::string body;
};

inline Fetched fetch(const HttpOptions& options, const std::string& target,
                     const HeaderList& headers = {}) {
  auto client = HttpClient::create(options);
  EXPECT_TRUE(client.ok()) << client.error();
  Fetched out;
  if (!client.ok()) return out;
  out.exchange = client->get(
      target, headers, [](const HttpHead&) { return true; },
      [&](std::string_view chunk) {
        out.body.append(chunk);
        return true;
      });
  return out;
}

// Limits far above what a loaded machine needs, except where a row is about them.
inline HttpOptions options_for(const Servers& servers, bool short_limits) {
  HttpOptions options;
  options.extra_ca_file = servers.at("ca");
  options.connect_limit = short_limits ? std::chrono::milliseconds(1500) : std::chrono::seconds(20);
  options.stall_limit = short_limits ? std::chrono::seconds(1) : std::chrono::seconds(20);
  options.max_body = 1 << 20;
  return options;
}

struct Row {
  std::string name;
  std::string server;
  std::string path;
  // The client's options beside the servers' authority and the limits.
  bool short_limits = false;
  std::optional<std::chrono::milliseconds> timeout = {};
  bool insecure = false;  // redirects may lead to plain http
  // How it ends: the failure's whole text (`whole`) or its start, and what else the text
  // holds on each stack; else the body.
  std::optional<std::string> failure = {};
  bool whole = false;
  std::string curl_holds = {};
  std::string winhttp_holds = {};
  std::optional<int> status = {};
  std::string body = {};
};

inline std::vector<Row> rows(const Servers& s) {
  const std::string send = "error sending request for url (";
  const std::string body = "error decoding response body: ";
  auto sent_to = [&](const std::string& server, const std::string& path) {
    return send + url(s, server, path) + "): ";
  };
  const std::string whole_body(40000, 'p');
  return {
      {.name = "a plain answer, in pieces",
       .server = "main",
       .path = "/ok",
       .status = 200,
       .body = whole_body},
      {.name = "a chunked answer",
       .server = "main",
       .path = "/chunks",
       .status = 200,
       .body = "one,two,three"},
      {.name = "ten redirects are followed",
       .server = "main",
       .path = "/hop/20",
       .status = 200,
       .body = "arrived"},
      {.name = "eleven redirects",
       .server = "main",
       .path = "/hop/0",
       .failure = sent_to("main", "/hop/0") + "Maximum (10) redirects followed",
       .whole = true},
      // Refused from the head alone, before any of the body is read.
      {.name = "Content-Length over the cap",
       .server = "main",
       .path = "/huge-claim",
       .failure = body + "the body of 5368709120 bytes is larger than the limit of 1 MiB",
       .whole = true,
       .status = 200},
      {.name = "a body that never ends, cut at the cap",
       .server = "main",
       .path = "/endless",
       .failure = body + "the body is larger than the limit of 1 MiB",
       .whole = true,
       .status = 200},
      // The stacks name a connection lost mid-body each in its own words.
      {.name = "a connection dropped mid-body (Content-Length above the body)",
       .server = "main",
       .path = "/dropped",
       .failure = body,
       .curl_holds = "transfer closed with 39000 bytes remaining to read",
       .status = 200},
      // The client reads no further than the claimed length.
      {.name = "Content-Length below the body",
       .server = "main",
       .path = "/short-claim",
       .status = 200,
       .body = whole_body.substr(0, 1000)},
      {.name = "redirect from https to http",
       .server = "main",
       .path = "/to-http",
       .failure = sent_to("main", "/to-http") +
                  "refused to follow the redirect to `http://localhost:" + s.at("closed") +
                  "/ok`: only https is followed",
       .whole = true},
      // Allowed insecure transport follows it, to a port where nobody listens.
      {.name = "redirect from https to http, insecure transport allowed",
       .server = "main",
       .path = "/to-http",
       .insecure = true,
       .failure = sent_to("main", "/to-http"),
       .curl_holds = "Couldn't connect to server"},
      {.name = "redirect to a file",
       .server = "main",
       .path = "/to-file",
       .failure = sent_to("main", "/to-file") +
                  "refused to follow the redirect to `file:///etc/passwd`: only https is followed",
       .whole = true},
      {.name = "redirect to a file, insecure transport allowed",
       .server = "main",
       .path = "/to-file",
       .insecure = true,
       .failure = sent_to("main", "/to-file") +
                  "refused to follow the redirect to `file:///etc/passwd`: only http and https are "
                  "followed",
       .whole = true},
      {.name = "certificate from an untrusted authority",
       .server = "untrusted",
       .path = "/ok",
       .failure = sent_to("untrusted", "/ok"),
       .curl_holds = "unable to get local issuer certificate",
       .winhttp_holds = "unable to get local issuer certificate"},
      {.name = "certificate for another host name",
       .server = "wrong_name",
       .path = "/ok",
       .failure = sent_to("wrong_name", "/ok"),
       .curl_holds = "subject name",
       .winhttp_holds = "subject name"},
      {.name = "expired certificate",
       .server = "expired",
       .path = "/ok",
       .failure = sent_to("expired", "/ok"),
       .curl_holds = "certificate has expired",
       .winhttp_holds = "certificate has expired"},
      // Without a time limit the connect and no-progress limits end a silent server.
      {.name = "a server that never completes TLS",
       .server = "silent",
       .path = "/ok",
       .short_limits = true,
       .failure = sent_to("silent", "/ok") + "no connection within 1500 ms",
       .whole = true},
      {.name = "a server silent after the request",
       .server = "main",
       .path = "/stalled-head",
       .short_limits = true,
       .failure = sent_to("main", "/stalled-head") + "no data received for 1 s",
       .whole = true},
      {.name = "a server silent mid-body",
       .server = "main",
       .path = "/stalled-body",
       .short_limits = true,
       .failure = body + "no data received for 1 s",
       .whole = true,
       .status = 200},
      // A time limit shorter than the others ends the request first.
      {.name = "the time limit passes before the answer",
       .server = "main",
       .path = "/stalled-head",
       .timeout = std::chrono::milliseconds(400),
       .failure = sent_to("main", "/stalled-head") + "Operation timed out after "},
      {.name = "the time limit passes mid-body",
       .server = "main",
       .path = "/stalled-body",
       .timeout = std::chrono::milliseconds(400),
       .failure = body + "Operation timed out after ",
       .status = 200},
      // Bytes keep coming, so only the time limit can end the whole request.
      {.name = "a server that trickles past the time limit",
       .server = "main",
       .path = "/trickle",
       .timeout = std::chrono::milliseconds(1500),
       .failure = body + "Operation timed out after ",
       .status = 200},
  };
}

inline void run_rows(const Servers& servers, Stack stack) {
  for (const Row& row : rows(servers)) {
    SCOPED_TRACE(row.name);
    HttpOptions options = options_for(servers, row.short_limits);
    options.timeout = row.timeout;
    options.insecure_transport = row.insecure;
    const Fetched got = fetch(options, url(servers, row.server, row.path));
    if (row.failure) {
      ASSERT_TRUE(got.exchange.failure.has_value()) << "no failure";
      const std::string& text = *got.exchange.failure;
      if (row.whole) {
        EXPECT_EQ(text, *row.failure);
      } else {
        EXPECT_TRUE(text.starts_with(*row.failure)) << text;
      }
      const std::string& holds = stack == Stack::Curl ? row.curl_holds : row.winhttp_holds;
      EXPECT_NE(text.find(holds, row.failure->size()), std::string::npos) << text;
    } else {
      EXPECT_FALSE(got.exchange.failure.has_value()) << *got.exchange.failure;
      EXPECT_EQ(got.body.size(), row.body.size());
      EXPECT_TRUE(got.body == row.body) << got.body.substr(0, 100);
    }
    if (row.status) {
      ASSERT_TRUE(got.exchange.head.has_value());
      EXPECT_EQ(got.exchange.head->status, *row.status);
    } else {
      EXPECT_FALSE(got.exchange.head.has_value());
    }
  }
}

// The headers of an echo body ("Name: value" lines), as the credential table reads them.
inline test_support::ReceivedHeader received_by(const std::string& echo) {
  return [echo](const std::string& name) -> std::optional<std::string> {
    std::istringstream lines(echo);
    for (std::string line; std::getline(lines, line);) {
      const auto colon = line.find(": ");
      if (colon != name.size() || lower(line.substr(0, colon)) != lower(name)) continue;
      return line.substr(colon + 2);
    }
    return std::nullopt;
  };
}

// Credentials go only to the origin they were given for: a redirect elsewhere is followed
// without them (read from what the second server received).
inline void run_credential_rows(const Servers& servers) {
  const int main_port = std::stoi(servers.at("main"));
  const int other_port = std::stoi(servers.at("other"));
  const auto& hops = test_support::credential_hops();
  for (std::size_t i = 0; i < hops.size(); ++i) {
    SCOPED_TRACE(hops[i].name);
    const Fetched got =
        fetch(options_for(servers, false),
              test_support::hop_start(main_port, "/credentials/" + std::to_string(i)),
              test_support::credential_request_headers());
    ASSERT_FALSE(got.exchange.failure.has_value()) << *got.exchange.failure;
    ASSERT_TRUE(got.exchange.head.has_value());
    EXPECT_EQ(got.exchange.head->url,
              test_support::hop_location(hops[i].target, main_port, other_port, "/echo"));
    test_support::expect_received(hops[i].credentials_kept, received_by(got.body));
  }
}

}  // namespace kinlume::update::fault_table
