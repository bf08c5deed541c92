// Channels and answers on their way back to the page: envelopes, the held path for
// large messages, the closing envelope and answering once.
#include <gtest/gtest.h>

#include <thread>

#include "fake_page.hpp"

namespace kinlume::bridge {
namespace {

using nlohmann::json;
using testing::FakePage;
using testing::kPageUrl;
using testing::message;

// Stands in for a long-running service: keeps what it was given for the test to drive.
struct Recorder : Service {
  // Kept after invoke returns, so a test can answer the command later, or from another thread.
  std::shared_ptr<Responder> responder;
  std::shared_ptr<Channel> channel;
  std::string_view name() const override { return "updater"; }
  bool handles(std::string_view c) const override { return c == "download"; }
  // Takes the responder first, because a bad channel argument is answered through it; channel is
  // then left as it was and the command ends with that error. With a good argument nothing is
  // answered until the test does so.
  void invoke(Invocation& inv) override {
    responder = inv.responder();
    auto ch = inv.channel("onEvent");
    if (!ch) {
      responder->reject(ch.error());
      return;
    }
    channel = *ch;
  }
};

// Each test gets a new page, bridge and service. The members depend on their order: bridge_ takes
// hooks that point into page_, and the initializer of service_ registers with bridge_, so each
// must be built after the one it uses.
class Channels : public ::testing::Test {
 protected:
  static BridgeOptions small_threshold() {
    BridgeOptions options = testing::page_options();
    // Low enough that the 200-character strings in these tests are held for a fetch, while the
    // short events still go inline.
    options.large_message_threshold = 128;
    return options;
  }

  // Invokes download, which reaches Recorder with the channel argument; the default names callback
  // id 77. The message keeps its default ids, so a resolve goes to 1 and a reject to 2.
  void start(json on_event = "__CHANNEL__:77") {
    page_.post(bridge_, message("plugin:updater|download", {{"onEvent", on_event}}), kPageUrl,
               "main");
  }

  platform::HttpResponse fetch(const std::string& url, std::string method = "GET") {
    return bridge_.serve_follow_up({url, std::move(method), {}});
  }

  // Compares names exactly, case included, and gives an empty string when the header is absent, so
  // matching an expected value also proves that the header is there.
  static std::string header(const platform::HttpResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers) {
      if (k == name) return v;
    }
    return {};
  }

  FakePage page_;
  Bridge bridge_{testing::kKey, std::string(testing::kAppOrigin), page_.hooks(), small_threshold()};
  std::shared_ptr<Recorder> service_ = [this] {
    auto s = std::make_shared<Recorder>();
    bridge_.add_service(s);
    return s;
  }();
};

TEST_F(Channels, SendsSmallMessagesInlineAndHoldsLargeOnesForOneFetch) {
  start();
  ASSERT_TRUE(service_->channel);
  const std::string large(200, 'x');
  service_->channel->send({{"event", "Started"}, {"data", {{"contentLength", 10}}}});
  service_->channel->send(large);
  service_->channel->send({{"event", "Finished"}});
  service_->responder->resolve(nullptr);
  // Sent after the answer, so it must not appear: the five calls below are three messages, the
  // closing envelope and the answer.
  service_->channel->send("after the answer");

  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].function, "deliver");
  EXPECT_EQ(calls[0].id, 77u);
  EXPECT_EQ(
      calls[0].value,
      (json{{"index", 0}, {"message", {{"event", "Started"}, {"data", {{"contentLength", 10}}}}}}));
  EXPECT_EQ(calls[1].function, "fetch");
  EXPECT_EQ(calls[1].id, 77u);
  EXPECT_EQ(calls[2].value, (json{{"index", 2}, {"message", {{"event", "Finished"}}}}));
  // The closing envelope counts the messages sent, then the answer follows.
  EXPECT_EQ(calls[3].id, 77u);
  EXPECT_EQ(calls[3].value, (json{{"end", true}, {"index", 3}}));
  EXPECT_EQ(calls[4].id, 1u);
  EXPECT_EQ(calls[4].value, nullptr);

  ASSERT_EQ(bridge_.held_messages(), 1u);
  const std::string url = "kinlume-ipc://localhost/channel/" + std::to_string(calls[1].data_id);
  auto response = fetch(url);
  EXPECT_EQ(response.status, 200);
  // The held body is a whole envelope with its own index 1, so the page can put it between the
  // inline messages 0 and 2 even if the fetch finishes later.
  EXPECT_EQ(json::parse(response.body), (json{{"index", 1}, {"message", large}}));
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "kinlume://localhost");
  EXPECT_EQ(header(response, "Content-Type"), "application/json");

  // The first fetch removed the message, so the same address now finds nothing; the refusal still
  // carries the origin header.
  auto again = fetch(url);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(header(again, "Access-Control-Allow-Origin"), "kinlume://localhost");
  EXPECT_EQ(bridge_.held_messages(), 0u);
}

TEST_F(Channels, RefusesFollowUpRequestsForAnythingButAHeldMessage) {
  start();
  service_->channel->send(std::string(200, 'y'));
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string id = std::to_string(calls[0].data_id);
  struct Case {
    std::string url;
    std::string method;
    int status;
  };
  // The id rows hold forms that a lenient number parser would take, such as a leading plus, a
  // blank or 0x; 18446744073709551616 is 2^64, one more than a 64-bit id can hold. The first two
  // rows use the right address and differ only in method.
  const Case cases[] = {
      {"kinlume-ipc://localhost/channel/" + id, "POST", 405},
      {"kinlume-ipc://localhost/channel/" + id, "OPTIONS", 204},
      {"kinlume://localhost/channel/" + id, "GET", 404},
      {"kinlume-ipc://localhost/channel/+" + id, "GET", 404},
      {"kinlume-ipc://localhost/channel/ " + id, "GET", 404},
      {"kinlume-ipc://localhost/channel/" + id + "/x", "GET", 404},
      {"kinlume-ipc://localhost/channel/0x" + id, "GET", 404},
      {"kinlume-ipc://localhost/channel/18446744073709551616", "GET", 404},
      {"kinlume-ipc://localhost/channel/", "GET", 404},
      {"kinlume-ipc://localhost/other/" + id, "GET", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    auto response = fetch(c.url, c.method);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "kinlume://localhost");
  }
  // None of them consumed it; a query string does not get in the way.
  EXPECT_EQ(bridge_.held_messages(), 1u);
  EXPECT_EQ(fetch("kinlume-ipc://localhost/channel/" + id + "?t=1").status, 200);
}

TEST_F(Channels, RefusesChannelArgumentsOfAnyOtherForm) {
  // Null counts as a missing key, and a number fails on its type before its form is looked at.
  // 4294967296 is 2^32, one past the largest 32-bit callback id.
  const std::vector<std::pair<json, std::string>> cases = {
      {nullptr, "missing required key onEvent"},
      {77, "type must be string, but is number"},
      {"77", "expected a channel (\"__CHANNEL__:<callback id>\")"},
      {"__CHANNEL__:", "expected a channel (\"__CHANNEL__:<callback id>\")"},
      {"__CHANNEL__:-1", "expected a channel (\"__CHANNEL__:<callback id>\")"},
      {"__CHANNEL__:4294967296", "expected a channel (\"__CHANNEL__:<callback id>\")"},
      {"__CHANNEL__:7x", "expected a channel (\"__CHANNEL__:<callback id>\")"},
      {"__channel__:7", "expected a channel (\"__CHANNEL__:<callback id>\")"},
  };
  for (const auto& [value, reason] : cases) {
    SCOPED_TRACE(value.dump());
    start(value);
    auto calls = page_.take_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Id 2 is the message's error callback. The single call shows that no closing envelope is sent
    // when no channel was made.
    EXPECT_EQ(calls[0].id, 2u);
    EXPECT_EQ(calls[0].value, "invalid args `onEvent` for command `download`: " + reason);
  }
}

// Only the first answer counts, even when a later one is of the other kind: resolve(42) after the
// rejection leaves no call.
TEST_F(Channels, AnswersOnceWhateverTheServiceDoes) {
  start();
  auto responder = service_->responder;
  responder->reject("first");
  responder->resolve(42);
  responder->reject("second");
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 2u);  // the closing envelope, then the one answer
  EXPECT_EQ(calls[0].value, (json{{"end", true}, {"index", 0}}));
  EXPECT_EQ(calls[1].id, 2u);
  EXPECT_EQ(calls[1].value, "first");
}

TEST_F(Channels, GivesDistinctGapFreeIndexesToMessagesFromSeveralThreads) {
  start();
  constexpr int kThreads = 4, kEach = 50;
  {
    // The jthreads join when this block ends, so all 200 sends are over before the answer is
    // given; otherwise a late send could fall after the closing envelope and be dropped.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
        // Encodes the sender in the message: thread 2's item 7 is 2007, and 2007 / 1000 gives 2
        // back. This works while kEach stays at 1000 or less.
        for (int i = 0; i < kEach; ++i) service_->channel->send(t * 1000 + i);
      });
    }
  }
  std::jthread answer([this] { service_->responder->resolve("done"); });
  answer.join();

  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), kThreads * kEach + 2u);
  std::vector<int> seen(kThreads * kEach, 0);
  std::map<int, int> last_per_thread;
  for (std::size_t i = 0; i < kThreads * kEach; ++i) {
    int index = calls[i].value["index"];
    EXPECT_EQ(index, static_cast<int>(i));  // posted in index order
    ++seen[index];
    int m = calls[i].value["message"];
    // Each thread's own messages keep their order.
    if (last_per_thread.count(m / 1000)) {
      EXPECT_GT(m, last_per_thread[m / 1000]);
    }
    last_per_thread[m / 1000] = m;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
  EXPECT_EQ(calls[kThreads * kEach].value, (json{{"end", true}, {"index", kThreads * kEach}}));
  EXPECT_EQ(calls.back().value, "done");
}

TEST_F(Channels, TheExitCleanUpDropsHeldMessagesAndResources) {
  start();
  service_->channel->send(std::string(200, 'z'));
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  bridge_.resources()->add(std::make_shared<int>(5));
  bridge_.clear_resources();
  EXPECT_EQ(bridge_.held_messages(), 0u);
  EXPECT_EQ(bridge_.resources()->size(), 0u);
  EXPECT_EQ(fetch("kinlume-ipc://localhost/channel/" + std::to_string(calls[0].data_id)).status,
            404);
}

TEST(BridgeLifetime, AnswersGivenAfterTheBridgeIsGoneAreDroppedSafely) {
  FakePage page;
  // The test's own pointer keeps the recorder, and with it the channel and responder, alive after
  // the bridge is destroyed.
  auto recorder = std::make_shared<Recorder>();
  {
    Bridge bridge(testing::kKey, std::string(testing::kAppOrigin), page.hooks(),
                  testing::page_options());
    bridge.add_service(recorder);
    page.post(bridge, message("plugin:updater|download", {{"onEvent", "__CHANNEL__:9"}}));
    EXPECT_EQ(page.unanswered(), 0);
  }
  // The waiting pull was let go with the bridge, on the main thread.
  EXPECT_EQ(page.unanswered(), 1);
  ASSERT_TRUE(recorder->channel);
  recorder->channel->send(1);
  recorder->responder->resolve(2);
  EXPECT_EQ(page.pending(), 1u);  // one hand-over to the main thread, which finds no page
  EXPECT_TRUE(page.take_calls().empty());
}

TEST_F(Channels, QueuedDeliveriesGoOnlyToMessagesWithTheKey) {
  start();
  service_->channel->send("first");
  // Not yet handed over: a message with another key must not take it.
  page_.post(bridge_, message("plugin:app|version", json::object(), std::string(32, '0')));
  EXPECT_EQ(page_.unanswered(), 1);
  service_->channel->send("second");
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, (json{{"index", 0}, {"message", "first"}}));
  EXPECT_EQ(calls[1].value, (json{{"index", 1}, {"message", "second"}}));
  // A command's reply carries what was queued before it, ahead of its own answer.
  service_->channel->send("third");
  // Resource 99 was never added, so the command is rejected and its answer goes to 6, the error id
  // given here, not to 5.
  page_.post(bridge_, message("plugin:resources|close", {{"rid", 99}}, testing::kKeyText, 5, 6));
  EXPECT_EQ(page_.unanswered(), 1);
  calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The index carries on from 2, because the count belongs to the channel and not to one
  // hand-over.
  EXPECT_EQ(calls[0].value, (json{{"index", 2}, {"message", "third"}}));
  EXPECT_EQ(calls[1].id, 6u);
  EXPECT_EQ(calls[1].value, "The resource id 99 is invalid.");
}

TEST(Scripts, CarryTheKeyAndConfigurationInTheirOrder) {
  FakePage page;
  Bridge bridge(testing::kKey, std::string(testing::kAppOrigin), page.hooks(),
                  testing::page_options());
  auto scripts = bridge.document_start_scripts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_NE(scripts[0].find("__HOST_BRIDGE__"), std::string::npos);
  EXPECT_NE(
      scripts[0].find(R"({"followUpOrigin":"kinlume-ipc://localhost","handler":"kinlume","key":")" +
                      std::string(testing::kKeyText) + "\"}"),
      std::string::npos);
  EXPECT_NE(scripts[1].find(R"({"delimiter":":","sep":"/"})"), std::string::npos);
  EXPECT_NE(scripts[2].find("data-kinlume-drag-region"), std::string::npos);
  EXPECT_NE(scripts[3].find("plugin:opener|open_url"), std::string::npos);
  // Only the first script may hold the key; the loop starts at 1 to check the others.
  for (std::size_t i = 1; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find(testing::kKeyText), std::string::npos) << i;
  }
  for (const auto& s : scripts) {
    EXPECT_TRUE(s.starts_with("(")) << s.substr(0, 40);
    EXPECT_TRUE(s.ends_with(");\n"));
  }
  EXPECT_EQ(bridge.message_handler(), "kinlume");

  BridgeOptions no_links = testing::page_options();
  no_links.open_links = false;
  Bridge quiet(testing::kKey, std::string(testing::kAppOrigin), page.hooks(), no_links);
  EXPECT_EQ(quiet.document_start_scripts().size(), 3u);
}

TEST(Scripts, WriteDeliveriesAsAsciiJson) {
  // Bytes e2 80 a8 are U+2028, which must come out as an escape; ff is not valid UTF-8 and becomes
  // U+FFFD, where nlohmann's default dump would throw. The script tag text passes unchanged.
  EXPECT_EQ(delivery_text(5, json("\xe2\x80\xa8 </script> \xff")),
            "{\"id\":5,\"value\":\"\\u2028 </script> \\ufffd\"}");
  // Two lowercase hex digits a byte, leading zeros kept: 0x00 gives 00 and 0xff gives ff.
  EXPECT_EQ(key_text(testing::kKey), testing::kKeyText);
}

}  // namespace
}  // namespace kinlume::bridge
