// The credentials a caller gives the HTTP client reach only the origin it named: a
// redirect elsewhere is followed without them. Read from what the second server received.
// The servers run inside this program (libcurl's transport); the same cases run against
// WinHTTP under Wine in tests/windows/http, against servers of a native program.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "support/credential_hops.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {
namespace {

using test_support::CredentialHop;
using test_support::HopTarget;
using test_support::HttpsServer;
using test_support::RecordedRequest;
using test_support::TestCa;

// The headers a request arrived with, as the table's check reads them.
test_support::ReceivedHeader received_by(const RecordedRequest& request) {
  return [request](const std::string& name) -> std::optional<std::string> {
    if (request.header_count(name) == 0) return std::nullopt;
    return request.header(name);
  };
}

TEST(HttpRedirect, CredentialsGoOnlyToTheOriginTheyWereGivenFor) {
  TestCa ca;
  // Both answer for localhost and 127.0.0.1, on 127.0.0.1.
  HttpsServer origin(ca);
  HttpsServer other_port(ca);
  HttpOptions options;
  options.extra_ca_file = ca.pem_file().string();
  auto client = HttpClient::create(options);
  ASSERT_TRUE(client.ok()) << client.error();

  const auto& hops = test_support::credential_hops();
  for (std::size_t i = 0; i < hops.size(); ++i) {
    const CredentialHop& hop = hops[i];
    SCOPED_TRACE(hop.name);
    const std::string first = "/hop/" + std::to_string(i);
    const std::string second = "/landing/" + std::to_string(i);
    HttpsServer* lands_on = hop.target == HopTarget::OtherPort ? &other_port : &origin;
    const std::string location =
        test_support::hop_location(hop.target, origin.port(), other_port.port(), second);
    origin.route(first, HttpsServer::redirect(location));
    lands_on->route(second, HttpsServer::reply(200, "landed", "text/plain"));

    std::string body;
    const HttpExchange exchange = client->get(test_support::hop_start(origin.port(), first),
                                              test_support::credential_request_headers(), nullptr,
                                              [&](std::string_view chunk) {
                                                body.append(chunk);
                                                return true;
                                              });
    ASSERT_FALSE(exchange.failure.has_value()) << *exchange.failure;
    ASSERT_TRUE(exchange.head.has_value());
    EXPECT_EQ(exchange.head->url, location);
    EXPECT_EQ(body, "landed");

    // The first server got the caller's request with its credentials, the second exactly
    // one request: the one after the redirect.
    ASSERT_EQ(origin.count(first), 1u);
    ASSERT_EQ(lands_on->count(second), 1u);
    std::optional<RecordedRequest> landed;
    for (const RecordedRequest& request : lands_on->requests()) {
      if (request.target == second) landed = request;
    }
    ASSERT_TRUE(landed.has_value());
    test_support::expect_received(hop.credentials_kept, received_by(*landed));
  }
  // The caller's own request always carried them.
  for (const RecordedRequest& request : origin.requests()) {
    if (!request.target.starts_with("/hop/")) continue;
    SCOPED_TRACE(request.target);
    test_support::expect_received(true, received_by(request));
  }
}

}  // namespace
}  // namespace kinlume::update
