// The updater's HTTP client on WinHTTP, under Wine, against the local servers of
// winhttp_test_server (a native program the test script starts): the fault table that
// libcurl passes on Linux (tests/unit/update/http/fault_table.hpp), and what only this
// stack shows (its headers, proxies, the stop flag).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "unit/update/http/fault_table.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {
namespace {

using Clock = std::chrono::steady_clock;
using fault_table::fetch;
using fault_table::Fetched;

// The servers' line from KINLUME_TEST_SERVERS, with the authority's file as a Windows path.
fault_table::Servers servers() {
  const char* text = std::getenv("KINLUME_TEST_SERVERS");
  fault_table::Servers out = fault_table::parse_servers(text ? text : "");
  if (const char* ca = std::getenv("KINLUME_TEST_CA_FILE")) out["ca"] = ca;
  return out;
}

std::string url(const std::string& server, const std::string& path) {
  return fault_table::url(servers(), server, path);
}

HttpOptions test_options() { return fault_table::options_for(servers(), false); }

TEST(WinHttpClient, EveryFaultEndsAsTheTableSays) {
  ASSERT_FALSE(servers().empty()) << "KINLUME_TEST_SERVERS is not set";
  fault_table::run_rows(servers(), fault_table::Stack::WinHttp);
}

TEST(WinHttpClient, CredentialsGoOnlyToTheOriginTheyWereGivenFor) {
  fault_table::run_credential_rows(servers());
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
  const auto start = Clock::now();
  const Fetched got = fetch(options, url("silent", "/ok"));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  setter.join();
  ASSERT_TRUE(got.exchange.failure.has_value());
  EXPECT_EQ(*got.exchange.failure,
            "error sending request for url (" + url("silent", "/ok") + "): the program is ending");
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << took.count() << " ms";
  // Once set, no transfer starts.
  const Fetched after = fetch(options, url("main", "/ok"));
  ASSERT_TRUE(after.exchange.failure.has_value());
  EXPECT_EQ(*after.exchange.failure,
            "error sending request for url (" + url("main", "/ok") + "): the program is ending");
}

}  // namespace
}  // namespace kinlume::update
