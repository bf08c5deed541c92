// The stop flag that the host sets when the program ends: a transfer stuck on a server
// that never answers gives up, and none starts once the flag is set.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/linux/https_server.hpp"
#include "update/http/http_client.hpp"

namespace kinlume::update {
namespace {

using test_support::SilentListener;

TEST(HttpStop, AStuckTransferGivesUpAndNoneStartsOnceTheFlagIsSet) {
  struct Case {
    const char* name;
    bool set_before;
    std::string error_prefix;
    std::size_t connections;
  };
  for (const Case& c :
       {Case{"set while the transfer hangs", false, "error sending request for url (", 1},
        Case{"set before", true, "", 0}}) {
    SCOPED_TRACE(c.name);
    SilentListener silent;
    auto stop = std::make_shared<std::atomic<bool>>(c.set_before);
    HttpOptions options;
    options.stop = stop;
    auto client = HttpClient::create(options);
    ASSERT_TRUE(client.ok()) << client.error();
    const std::string url = silent.url("/manifest");

    HttpExchange result;
    std::thread transfer([&] { result = client->get(url, {}, nullptr, nullptr); });
    if (!c.set_before) {
      // Only once the transfer is known to hang: the server has taken its connection.
      while (silent.accepted() == 0) std::this_thread::yield();
      stop->store(true);
    }
    // Without the flag only the connect limit would end it: the server never answers.
    transfer.join();
    ASSERT_FALSE(result.sent());
    ASSERT_TRUE(result.failure.has_value());
    const std::string expected =
        c.set_before ? "error sending request for url (" + url + "): the program is ending"
                     : c.error_prefix;
    EXPECT_TRUE(result.failure->starts_with(expected)) << *result.failure;
    EXPECT_EQ(silent.accepted(), c.connections);
  }
}

}  // namespace
}  // namespace kinlume::update
