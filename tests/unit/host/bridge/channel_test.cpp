// Channels and answers on their way back to the page: envelopes, the held path for
// large messages, the closing envelope and answering once.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "unit/host/bridge/fake_page.hpp"

namespace kinlume::bridge {
namespace {

using nlohmann::json;
using testing::FakePage;
using testing::kPageUrl;
using testing::message;

// Stands in for a long-running service: keeps what it was given for the test to drive.
struct Recorder : Service {
  // Both pointers stay null until a `download` is dispatched; a refused channel argument sets
  // `responder` but leaves `channel` as it was.
  std::shared_ptr<Responder> responder;
  std::shared_ptr<Channel> channel;
  std::string_view name() const override { return "updater"; }
  bool handles(std::string_view c) const override { return c == "download"; }
  // Leaves the command unanswered when the channel argument is good, so a test can send and answer
  // later, from another thread if it likes. The responder is stored first because a bad argument
  // is rejected through it at once.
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

class Channels : public ::testing::Test {
 protected:
  // Lowers the limit for inline messages to 128, so a text of 200 characters is held for a fetch
  // while the short events of these tests travel inline.
  static BridgeOptions small_threshold() {
    BridgeOptions options = testing::page_options();
    options.large_message_threshold = 128;
    return options;
  }

  // Posts a download whose channel is callback 77 by default. The answer to the command itself
  // comes back under other ids: 1 when resolved, 2 when rejected.
  void start(json on_event = "__CHANNEL__:77") {
    page_.post(bridge_, message("plugin:updater|download", {{"onEvent", on_event}}), kPageUrl,
               "main");
  }

  // Sends the application's own Origin, so the origin check passes and a status other than 200
  // comes from the method, the address or the message's absence.
  platform::HttpResponse fetch(const std::string& url, std::string method = "GET") {
    return bridge_.serve_follow_up({url, std::move(method), {{"Origin", "kinlume://localhost"}}});
  }

  // Compares names exactly, case included, and gives the first match. A missing header yields an
  // empty text, which fails a comparison with a real value.
  static std::string header(const platform::HttpResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers) {
      if (k == name) return v;
    }
    return {};
  }

  FakePage page_;
  // Must come after `page_`, whose hooks it takes, and before `service_`, whose initialiser
  // registers with it; members are built in the order of declaration and destroyed in reverse.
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
  // With its envelope this is well over the limit of 128. It takes index 1 like any other message,
  // but the page is sent only a `fetch` call with the data id under which the body waits.
  const std::string large(200, 'x');
  service_->channel->send({{"event", "Started"}, {"data", {{"contentLength", 10}}}});
  service_->channel->send(large);
  service_->channel->send({{"event", "Finished"}});
  service_->responder->resolve(nullptr);
  // Answering the command closed the channel, so this message goes nowhere: the five calls are
  // three messages, the closing envelope and the answer.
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
  EXPECT_EQ(json::parse(response.body), (json{{"index", 1}, {"message", large}}));
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "kinlume://localhost");
  EXPECT_EQ(header(response, "Content-Type"), "application/json");

  // The first GET took the message, so the same address now gives 404. The answer still needs the
  // allow-origin header, since without it a browser hides the status from the page's script.
  auto again = fetch(url);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(header(again, "Access-Control-Allow-Origin"), "kinlume://localhost");
  EXPECT_EQ(bridge_.held_messages(), 0u);
}

TEST_F(Channels, RefusesFollowUpRequestsForAnythingButAHeldMessage) {
  start();
  // One held message serves the whole table: each refused request must leave it in place for the
  // next case and for the final fetch.
  service_->channel->send(std::string(200, 'y'));
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string id = std::to_string(calls[0].data_id);
  struct Case {
    std::string url;
    std::string method;
    int status;
  };
  // A plus sign, a space and `0x` are forms that a lenient number parser accepts, so they are
  // tried here. 18446744073709551616 is 2^64, one more than a 64-bit id can hold, and must not
  // wrap round to 0. OPTIONS gets 204 because a browser may ask for permission before its real
  // request.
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
  // Null counts as a missing key, and a number gets a type error before the form is looked at. The
  // other texts fail on the exact form: no prefix, no digits, a sign, 4294967296 (2^32, one past
  // the largest 32-bit id), a trailing letter, and a prefix in the wrong case.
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
    // Each refusal comes from `Recorder::invoke`, which rejects with the error of `inv.channel`;
    // no channel was opened, so one call arrives, with no closing envelope.
    start(value);
    auto calls = page_.take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 2u);
    EXPECT_EQ(calls[0].value, "invalid args `onEvent` for command `download`: " + reason);
  }
}

TEST_F(Channels, AnswersOnceWhateverTheServiceDoes) {
  start();
  auto responder = service_->responder;
  // The first answer wins: it sends the closing envelope, with index 0 because nothing was sent,
  // and then the rejection. The two later answers leave no trace.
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
  // A message is `t * 1000 + i`, so 2007 is the eighth message of thread 2. That holds while
  // `kEach` stays at 1000 or below.
  constexpr int kThreads = 4, kEach = 50;
  {
    // The threads are joined when this vector goes out of scope, so all 200 sends are done before
    // the answer closes the channel; a later send would be dropped and the counts would be short.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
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
  // Each index from 0 to 199 was used exactly once, so none was skipped or given to two threads.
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
  // The page may already hold the id from the `fetch` call; after the clean-up that id leads to
  // 404 instead of a body.
  EXPECT_EQ(fetch("kinlume-ipc://localhost/channel/" + std::to_string(calls[0].data_id)).status,
            404);
}

TEST(BridgeLifetime, AnswersGivenAfterTheBridgeIsGoneAreDroppedSafely) {
  FakePage page;
  // Shared ownership lets the recorder, with its channel and responder, outlive the bridge in the
  // inner scope.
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

// Every way the page asks the host for something (a command, the pull of queued
// deliveries, the fetch of a held message), from every kind of sender: only the
// application's own document is answered, even when another one holds this run's key.
TEST(SenderCheck, OnlyTheApplicationsOwnDocumentIsAnswered) {
  // Writes into an optional owned by the loop, so a refused request (still empty) can be told from
  // one answered with an empty text.
  struct Reply : platform::MessageReply {
    explicit Reply(std::optional<std::string>* to) : out(to) {}
    void send(std::string_view text) override { *out = std::string(text); }
    std::optional<std::string>* out;
  };
  struct Source {
    const char* what;
    std::string url;     // the sending document (command, pull)
    std::string origin;  // the Origin header of its fetch ("" for none)
    bool answered;
  };
  // In the row with user information the host is what follows the `@`, and the longer host name
  // merely begins like the application's. A comparison by prefix would let both through, so
  // scheme, host and port must match as a whole.
  const std::vector<Source> sources = {
      {"the application's page", std::string(kPageUrl), "kinlume://localhost", true},
      {"another origin (loopback http)", "http://127.0.0.1:8000/page.html", "http://127.0.0.1:8000",
       false},
      {"a remote https page", "https://evil.example/index.html", "https://evil.example", false},
      {"the bridge's origin", "kinlume-ipc://localhost/channel/1", "kinlume-ipc://localhost",
       false},
      {"user information before the host", "kinlume://localhost@evil.example/", "null", false},
      {"a longer host name", "kinlume://localhost.evil.example/",
       "kinlume://localhost.evil.example", false},
      {"another port", "kinlume://localhost:8080/", "kinlume://localhost:8080", false},
      {"the application's scheme with another host", "kinlume://evil/", "kinlume://evil", false},
      {"about:blank", "about:blank", "null", false},
      {"no address, no Origin", "", "", false},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    // A new page and bridge for each sender, so the first held body has data id 1 every time and
    // no queue carries over.
    FakePage page;
    BridgeOptions options = testing::page_options();
    options.large_message_threshold = 128;
    Bridge bridge(testing::kKey, std::string(testing::kAppOrigin), page.hooks(), options);
    auto service = std::make_shared<Recorder>();
    bridge.add_service(service);
    // The application's page starts a download whose channel holds one large message.
    std::optional<std::string> started;
    bridge.handle_message(
        {message("plugin:updater|download", {{"onEvent", "__CHANNEL__:77"}}), kPageUrl, "main"},
        std::make_unique<Reply>(&started));
    ASSERT_TRUE(service->channel);
    service->channel->send(std::string(200, 'z'));
    page.run_main();

    // A command, with this run's key.
    std::optional<std::string> command;
    // The key is right for every sender, so only the address can decide. Resource 99 was never
    // added, which gives the answered case a known error text under callback 6.
    bridge.handle_message(
        {message("plugin:resources|close", {{"rid", 99}}, testing::kKeyText, 5, 6), source.url,
         "main"},
        std::make_unique<Reply>(&command));
    // A pull, with this run's key, while the held message's fetch delivery waits in the queue.
    std::optional<std::string> pulled;
    bridge.handle_message(
        {json{{"pull", true}, {"key", testing::kKeyText}}.dump(), source.url, "main"},
        std::make_unique<Reply>(&pulled));
    // The fetch of the held message (data id 1, the first one held).
    platform::SchemeRequest fetch{"kinlume-ipc://localhost/channel/1", "GET", {}};
    // For the last sender the header is left out altogether, not sent empty.
    if (!source.origin.empty()) fetch.headers.emplace_back("Origin", source.origin);
    const platform::HttpResponse fetched = bridge.serve_follow_up(fetch);

    if (source.answered) {
      ASSERT_TRUE(command.has_value());
      // The queued fetch delivery went with the command's reply, then its own answer.
      const json batch = json::parse(*command);
      ASSERT_EQ(batch.size(), 2u) << batch;
      EXPECT_EQ(batch[0], (json{{"id", 77}, {"fetch", 1}}));
      EXPECT_EQ(batch[1], (json{{"id", 6}, {"value", "The resource id 99 is invalid."}}));
      EXPECT_FALSE(pulled.has_value());  // nothing left: the pull waits
      EXPECT_EQ(fetched.status, 200);
      EXPECT_EQ(json::parse(fetched.body),
                (json{{"index", 0}, {"message", std::string(200, 'z')}}));
      EXPECT_EQ(bridge.held_messages(), 0u);
    } else {
      EXPECT_FALSE(command.has_value());
      EXPECT_FALSE(pulled.has_value());
      EXPECT_EQ(fetched.status, 403);
      EXPECT_EQ(fetched.body, "refused: not the application's origin");
      // Nothing was taken: the application's page still gets its delivery and its message.
      EXPECT_EQ(bridge.held_messages(), 1u);
      std::optional<std::string> own;
      bridge.handle_message(
          {json{{"pull", true}, {"key", testing::kKeyText}}.dump(), kPageUrl, "main"},
          std::make_unique<Reply>(&own));
      ASSERT_TRUE(own.has_value());
      EXPECT_EQ(json::parse(*own), json::parse(R"([{"id":77,"fetch":1}])"));
    }
  }
}

TEST_F(Channels, QueuedDeliveriesGoOnlyToMessagesWithTheKey) {
  start();
  service_->channel->send("first");
  // Not yet handed over: a message with another key must not take it.
  page_.post(bridge_, message("plugin:app|version", json::object(), std::string(32, '0')));
  // The wrong key made the bridge let the message go without an answer; the queued "first" stays
  // for the next keyed request.
  EXPECT_EQ(page_.unanswered(), 1);
  service_->channel->send("second");
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, (json{{"index", 0}, {"message", "first"}}));
  EXPECT_EQ(calls[1].value, (json{{"index", 1}, {"message", "second"}}));
  // A command's reply carries what was queued before it, ahead of its own answer.
  service_->channel->send("third");
  page_.post(bridge_, message("plugin:resources|close", {{"rid", 99}}, testing::kKeyText, 5, 6));
  EXPECT_EQ(page_.unanswered(), 1);
  calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 2u);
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
  // Only the first script may contain the key; the loop starts at 1 to check the rest.
  for (std::size_t i = 1; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find(testing::kKeyText), std::string::npos) << i;
  }
  // Each one defines nothing outside the application's own origin.
  for (const auto& s : scripts) {
    EXPECT_TRUE(s.starts_with("if (location.origin === \"kinlume://localhost\") (")) << s.substr(0, 60);
    EXPECT_TRUE(s.ends_with(");\n"));
  }
  EXPECT_EQ(bridge.message_handler(), "kinlume");

  BridgeOptions no_links = testing::page_options();
  no_links.open_links = false;
  Bridge quiet(testing::kKey, std::string(testing::kAppOrigin), page.hooks(), no_links);
  EXPECT_EQ(quiet.document_start_scripts().size(), 3u);
}

TEST(Scripts, WriteDeliveriesAsAsciiJson) {
  // The bytes E2 80 A8 are U+2028, which is written as an escape to keep the text ASCII. The lone
  // FF is not valid UTF-8 and becomes U+FFFD, where the JSON library's default would throw. The
  // script end tag passes unchanged.
  EXPECT_EQ(delivery_text(5, json("\xe2\x80\xa8 </script> \xff")),
            "{\"id\":5,\"value\":\"\\u2028 </script> \\ufffd\"}");
  EXPECT_EQ(key_text(testing::kKey), testing::kKeyText);
}

}  // namespace
}  // namespace kinlume::bridge
