// The running program against faults and hostile input: a broken update server, a server
// that refuses the session's token, ten thousand bridge commands at once, and messages
// that are forged, malformed or sent from elsewhere. The window stays usable throughout.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "fake_server.hpp"
#include "host_process.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::HttpsServer;
using test_support::TestCa;
using update::testing::Bytes;
using update::testing::MinisignKey;

const std::string kBridgeReady =
    "window.__HOST_BRIDGE__ !== undefined && document.readyState === 'complete'";
const std::string kUpdateText = "(document.querySelector('.update-box p') || {}).textContent";
const char* kManifestPath = "/api/updates/parent/linux/x86_64/0.1.0";

// Page actions by visible text, as a parent finds things.
const std::string kActions = R"(
  const $ = (s) => document.querySelector(s);
  const $$ = (s) => [...document.querySelectorAll(s)];
  const button = (text) => $$('button').find((b) => b.textContent.trim() === text);
  const nav = (title) => $(`nav button[title="${title}"]`);
  const texts = (s) => $$(s).map((e) => e.textContent);
  const type = (input, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
)";

json act(HostProcess& host, const std::string& body) { return host.eval(kActions + body); }
bool until(HostProcess& host, const std::string& expression, std::chrono::milliseconds t = 30s) {
  return host.wait_for("(() => {" + kActions + " return " + expression + "; })()", t);
}

// An updater section whose endpoint refuses connections at once: the start-up check ends
// quickly and touches no network.
std::map<std::string, std::string> quiet_updater() {
  json section = {
      {"endpoints", {"https://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/u"}},
      {"pubkey", "unused"}};
  return {{"KINLUME_TEST_UPDATER_SECTION", section.dump()}};
}

// Resident memory of a process, in KiB.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------

struct BrokenUpdateServer {
  TestCa ca;
  HttpsServer server{ca};
  MinisignKey key;
  TempDir data, temp;

  HostOptions host_options() const {
    json section = {
        {"endpoints", {server.url("/api/updates/parent/{{target}}/{{arch}}/{{current_version}}")}},
        {"pubkey", key.public_key_base64()}};
    return {.data_home = data.path(),
            .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                    {"KINLUME_TEST_CA_FILE", ca.pem_file().string()},
                    {"KINLUME_TEST_LAUNCH_LOG", temp.path() + "/launch.json"},
                    // A silent server is given up on after 2 s instead of a minute.
                    {"KINLUME_TEST_STALL_SECONDS", "2"},
                    {"TMPDIR", temp.path()}}};
  }
};

// The host's largest resident memory, sampled every 10 ms while `work` runs.
long peak_rss_kib_during(pid_t pid, const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::atomic<long> peak = rss_kib(pid);
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), rss_kib(pid));
      std::this_thread::sleep_for(10ms);
    }
  });
  work();
  done = true;
  sampler.join();
  return peak;
}

TEST(Faults, BrokenUpdateServerEndsInItsErrorAndTheWindowStaysUsable) {
  struct Case {
    std::string name;
    // Sets up the server; returns the command whose error the test reads, as a JS body.
    std::function<std::string(BrokenUpdateServer&)> arrange;
    std::string error_start;
    std::string error_part;
    // When set, the host's memory while the command runs may grow by at most this much.
    std::optional<long> memory_growth_kib = std::nullopt;
  };
  const std::string kCheck =
      "try { await window.__HOST_BRIDGE__.invoke('plugin:updater|check'); return 'no error'; }"
      "catch (e) { return e; }";
  const std::string kDownload = R"(
      const b = window.__HOST_BRIDGE__;
      const update = await b.invoke('plugin:updater|check');
      const events = [];
      const channel = b.createChannel((m) => events.push(m.event));
      try { await b.invoke('plugin:updater|download', {rid: update.rid, onEvent: channel}); return 'no error'; }
      catch (e) { return e + ' [' + events.join(' ') + ']'; })";
  const std::vector<Case> cases = {
      {"the update endpoint answers thirty redirects",
       [&](BrokenUpdateServer& f) {
         f.server.route(kManifestPath, HttpsServer::redirect("/hop/1"));
         for (int i = 1; i < 30; ++i) {
           f.server.route("/hop/" + std::to_string(i),
                          HttpsServer::redirect("/hop/" + std::to_string(i + 1)));
         }
         return kCheck;
       },
       "error sending request for url (", "Maximum (10) redirects followed"},
      // Refused from its head alone: no event, no byte of the body kept.
      {"the package claims 5 GB, sends a little and closes",
       [&](BrokenUpdateServer& f) {
         const Bytes package = update::testing::bytes_of("MZ" + std::string(4096, 'x'));
         json manifest = {{"version", "0.2.0"},
                          {"url", f.server.url("/package")},
                          {"signature", f.key.sign(package, false)}};
         f.server.route(kManifestPath, HttpsServer::reply(200, manifest.dump()));
         f.server.route("/package", HttpsServer::drop_body(
                                        std::string(package.begin(), package.end()), 5368709120));
         return kDownload;
       },
       "error decoding response body: ",
       "the body of 5368709120 bytes is larger than the limit of 1 GiB []"},
      {"the update endpoint accepts the request and then says nothing",
       [&](BrokenUpdateServer& f) {
         f.server.route(kManifestPath, f.server.stall_then(HttpsServer::reply(200, "{}")));
         return kCheck;
       },
       "error sending request for url (", "): no data received for 2 s"},
      // 16 KiB every 10 ms: the 1 MiB manifest cap is reached after about a second of
      // streaming, long enough to watch the host's memory meanwhile.
      {"the update endpoint sends a body that never ends",
       [&](BrokenUpdateServer& f) {
         f.server.route(kManifestPath, f.server.endless(16 * 1024, 10ms));
         return kCheck;
       },
       "error decoding response body: ", "the body is larger than the limit of 1 MiB",
       (1 + 8) * 1024L},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrokenUpdateServer f;
    const std::string command = c.arrange(f);
    HostProcess host(f.host_options());
    ASSERT_TRUE(until(host, "button('Демо') !== undefined")) << host.stderr_text();
    act(host, "button('Демо').click(); return true;");
    // The automatic check (and download) at start-up fails and says so.
    ASSERT_TRUE(until(host, kUpdateText + " === 'Не удалось проверить обновления'", 60s))
        << host.eval("return " + kUpdateText + ";");
    // The host's own text for the fault, asked for directly.
    std::string error;
    const long before = rss_kib(host.pid());
    const long peak =
        peak_rss_kib_during(host.pid(), [&] { error = host.eval(command).get<std::string>(); });
    if (c.memory_growth_kib) {
      std::cout << "[ figures  ] host RSS " << before << " KiB before, " << peak
                << " KiB at most while the body streamed (" << (peak - before) << " KiB)\n";
      EXPECT_LE(peak - before, *c.memory_growth_kib);
    }
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;

    // Nothing was written and nothing started.
    EXPECT_TRUE(fs::is_empty(f.temp.path())) << fs::directory_iterator(f.temp.path())->path();
    // The window is usable: the check can be pressed again, views switch, rules are added.
    ASSERT_TRUE(until(host, "!$('.update-box button').disabled"));
    act(host, "$('.update-box button').click(); return true;");
    ASSERT_TRUE(until(
        host,
        kUpdateText + " === 'Не удалось проверить обновления' && !$('.update-box button').disabled",
        60s));
    act(host, "nav('Игры').click(); return true;");
    ASSERT_TRUE(until(host, "$('.inline-form input') !== null"));
    act(host,
        "type($('.inline-form input'), 'Still.exe'); button('Добавить').click(); return true;");
    EXPECT_TRUE(until(host, "texts('.rule-list h3')[0] === 'Still.exe'"));
    EXPECT_TRUE(fs::is_empty(f.temp.path()));
    host.close_window();
    EXPECT_EQ(host.wait_exit(), 0);
  }
}

// ---------------------------------------------------------------------------------------

TEST(Faults, ATokenRefusedOnEveryReadShowsTheMessageAndKeepsTheLists) {
  FakeServer server;
  TempDir data;
  HostProcess host({.data_home = data.path(), .env = quiet_updater()});
  ASSERT_TRUE(until(host, "button('Продолжить') !== undefined")) << host.stderr_text();
  act(host, R"(
    const field = (label) => $$('label').find((l) => l.firstChild.textContent.trim() === label).querySelector('input');
    type(field('Адрес сервера'), ')" +
                server.api_url() + R"(');
    type(field('Email'), 'parent@example.com');
    type(field('Пароль'), 'secret123');
    button('Продолжить').click();
    return true;)");
  ASSERT_TRUE(until(host, "texts('.device-list h3')[0] === 'Компьютер Мирона'"));
  act(host, "nav('Игры').click(); return true;");
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Синхронизировано'"));
  const std::string kAllLists = R"(
    const lists = {};
    for (const title of ['Обзор', 'Игры', 'Файлы', 'История']) {
      nav(title).click();
      await new Promise((r) => setTimeout(r, 50));
      lists[title] = texts('main h3');
    }
    nav('Игры').click();
    return lists;)";
  const json before = act(host, kAllLists);
  ASSERT_FALSE(before["Игры"].empty());

  // From now on the server refuses this session's token on every request.
  const std::string token =
      act(host, "return JSON.parse(localStorage.getItem('kn_session')).token;").get<std::string>();
  server.configure({{"refusedToken", token}, {"refusedMessage", "Токен отклонён сервером"}});
  act(host, "$('.icon-button[title=\"Синхронизировать\"]').click(); return true;");
  ASSERT_TRUE(
      until(host, "$('.section-heading .muted').textContent === 'Токен отклонён сервером'"));
  EXPECT_EQ(act(host, kAllLists), before);
  // Still signed in: the session stays until the parent signs out.
  EXPECT_EQ(act(host, "return JSON.parse(localStorage.getItem('kn_session')).token;"), token);
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// ---------------------------------------------------------------------------------------

// Sends `count` invokes at once, a mix of granted and refused commands, and counts every
// value the host delivers to the page. Returns the tally by outcome, the number of
// deliveries and the number of values that found no callback.
const std::string kLoad = R"(
  const real = window.__HOST_BRIDGE__;
  const kinds = [
    ['plugin:app|version', {}],
    ['plugin:window|title', {}],
    ['plugin:app|identifier', {}],
    ['plugin:opener|open_path', {path: '/etc'}],
    ['plugin:tray|set_title', {title: 'x'}],
    ['plugin:resources|close', {rid: 999999}],
  ];
  let deliveries = 0, strays = 0;
  // Every batch the host answers with passes through the handler's postMessage.
  const handler = window.webkit.messageHandlers.kinlume;
  const postMessage = handler.postMessage;
  handler.postMessage = function (text) {
    return postMessage.call(handler, text).then((batch) => {
      if (typeof batch === 'string') deliveries += JSON.parse(batch).length;
      return batch;
    });
  };
  const warn = console.warn;
  console.warn = (...args) => { strays += 1; warn.apply(console, args); };
  try {
    const settled = await Promise.all(Array.from({length: COUNT}, (_, i) => {
      const [cmd, args] = kinds[i % kinds.length];
      return real.invoke(cmd, args).then((v) => cmd + ' ok ' + v, (e) => cmd + ' error ' + e);
    }));
    // One more round trip: an answer given twice would have arrived before this one.
    await real.invoke('plugin:app|version');
    const tally = {};
    for (const s of settled) tally[s] = (tally[s] || 0) + 1;
    return {tally, settled: settled.length, deliveries: deliveries - 1, strays};
  } finally {
    delete handler.postMessage;
    console.warn = warn;
  }
)";

std::string load(int count) {
  std::string body = kLoad;
  body.replace(body.find("COUNT"), 5, std::to_string(count));
  return body;
}

TEST(Faults, TenThousandInvokesAreEachAnsweredOnceAndMemoryReturns) {
  constexpr int kCount = 10000;
  TempDir data;
  HostProcess host({.data_home = data.path(), .env = quiet_updater()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  // The start-up update check has answered before the count starts.
  ASSERT_TRUE(until(host, "button('Демо') !== undefined"));
  act(host, "button('Демо').click(); return true;");
  ASSERT_TRUE(until(host, kUpdateText + " === 'Не удалось проверить обновления'"));

  // Warm-up: the allocator and the web view's message buffers reach their working size.
  for (int round = 0; round < 2; ++round) host.eval(load(kCount));
  // Resident memory moves by a few MiB as the allocator returns pages: the starting point
  // is the median of a few samples.
  std::vector<long> samples;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(500ms);
    samples.push_back(rss_kib(host.pid()));
  }
  std::sort(samples.begin(), samples.end());
  const long before = samples[2];

  const json result = host.eval(load(kCount));
  const long peak = rss_kib(host.pid());
  EXPECT_EQ(result["settled"], kCount);
  EXPECT_EQ(result["deliveries"], kCount);  // one value per invoke, none twice
  EXPECT_EQ(result["strays"], 0);
  const int sixth = kCount / 6;
  const json expected = {
      {"plugin:app|version ok 0.1.0", sixth + 1},
      {"plugin:window|title ok Kinlume", sixth + 1},
      {"plugin:app|identifier ok com.marrowfen.parent", sixth + 1},
      {"plugin:opener|open_path error Command plugin:opener|open_path not allowed by ACL",
       sixth + 1},
      {"plugin:tray|set_title error plugin tray not found", sixth},
      {"plugin:resources|close error The resource id 999999 is invalid.", sixth},
  };
  EXPECT_EQ(result["tally"], expected);

  // Memory comes back: allow the allocator a while to settle, then compare.
  long after = rss_kib(host.pid());
  for (int i = 0; i < 150 && after > before + 5 * 1024; ++i) {
    std::this_thread::sleep_for(200ms);
    after = rss_kib(host.pid());
  }
  std::cout << "[ figures  ] " << result["deliveries"] << " of " << kCount
            << " invokes answered once; host RSS before " << before << " KiB, right after " << peak
            << " KiB, settled " << after << " KiB (" << (after - before) << " KiB)\n";
  RecordProperty("rss_before_kib", static_cast<int>(before));
  RecordProperty("rss_after_kib", static_cast<int>(after));
  EXPECT_LE(after - before, 5 * 1024);

  EXPECT_EQ(act(host, "return await window.__HOST_BRIDGE__.invoke('plugin:app|version');"),
            "0.1.0");
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// ---------------------------------------------------------------------------------------

// Posts raw messages to the host's message handler the way a forger would, each case with
// callback ids of its own, and reads the host's replies: a message the host drops is let go
// unanswered (undefined); one it answers gets a batch of deliveries. Messages nested
// 200,000 levels deep are built as text (a value that deep cannot even be written by
// JSON.stringify). KEY is replaced by this run's key.
const std::string kForgeries = R"(
  const key = KEY;
  const b = window.__HOST_BRIDGE__;
  const handler = window.webkit.messageHandlers.kinlume;
  const answers = {};
  const names = new Map();
  let nextId = 1000;
  const message = (name, fields, deepField) => {
    const callback = nextId++, error = nextId++;
    names.set(callback, 'ok ' + name).set(error, 'error ' + name);
    const text = JSON.stringify(Object.assign({cmd: 'plugin:app|version', callback, error, payload: {}, options: null, key}, fields));
    return deepField === undefined ? text : text.replace('"@DEEP@"', deep(200000));
  };
  const deep = (n) => '['.repeat(n) + ']'.repeat(n);
  const texts = {
    'real key (control)': message('real key (control)', {}),
    'zero key': message('zero key', {key: '0'.repeat(32)}),
    'one digit changed': message('one digit changed', {key: key.slice(0, 31) + (key[31] === '0' ? '1' : '0')}),
    'key in upper case': message('key in upper case', {key: key.toUpperCase()}),
    'key with one more digit': message('key with one more digit', {key: key + '0'}),
    'key as a number': message('key as a number', {key: 12345}),
    'no key': message('no key', {key: undefined}),
    'exit with a forged key': message('exit with a forged key', {cmd: 'plugin:process|exit', payload: {code: 9}, key: 'f'.repeat(32)}),
    'no callbacks': JSON.stringify({cmd: 'plugin:app|version', payload: {}, key}),
    'negative callback': message('negative callback', {callback: -1}),
    'callback beyond 32 bits': message('callback beyond 32 bits', {error: 2 ** 40}),
    'callback as text': message('callback as text', {callback: '7'}),
    'no command': message('no command', {cmd: undefined}),
    'command as a number': message('command as a number', {cmd: 5}),
    'command without prefix': message('command without prefix', {cmd: 'app|version'}),
    'command without bar': message('command without bar', {cmd: 'plugin:app'}),
    'command with NUL': message('command with NUL', {cmd: 'plugin:app|version\u0000'}),
    'payload an array': message('payload an array', {cmd: 'plugin:resources|close', payload: [1]}),
    'payload a text': message('payload a text', {cmd: 'plugin:resources|close', payload: 'rid'}),
    'rid as text': message('rid as text', {cmd: 'plugin:resources|close', payload: {rid: '1'}}),
    'rid negative': message('rid negative', {cmd: 'plugin:resources|close', payload: {rid: -1}}),
    'rid huge': message('rid huge', {cmd: 'plugin:resources|close', payload: {rid: 1e300}}),
    'update rid huge': message('update rid huge', {cmd: 'plugin:updater|download', payload: {rid: 1e300, onEvent: '__CHANNEL__:1'}}),
    'command 200,000 deep': message('command 200,000 deep', {cmd: '@DEEP@'}, true),
    'exit code 200,000 deep': message('exit code 200,000 deep', {cmd: 'plugin:process|exit', payload: {code: '@DEEP@'}}, true),
    'event payload 200,000 deep': message('event payload 200,000 deep', {cmd: 'plugin:event|emit', payload: {event: 'x', payload: '@DEEP@'}}, true),
  };
  const malformed = [
    '', '{', 'null', '[]', '42', '"text"', '{"key":', deep(100000), '['.repeat(100000),
    '{"cmd":"\\ud800","key":"' + key + '","callback":1,"error":2}',
    JSON.stringify({cmd: 'plugin:app|version', key, callback: 1, error: 2, payload: {big: 'x'.repeat(4 << 20)}}).slice(0, -3),
  ];
  const read = (batch) => {
    if (typeof batch !== 'string') return 'unanswered';
    for (const item of JSON.parse(batch)) {
      const [kind, name] = names.get(item.id).split(/ (.*)/);
      answers[name] = kind + ' ' + (kind === 'ok' ? JSON.stringify(item.value) : item.value);
    }
    return 'answered';
  };
  const replies = await Promise.all([...Object.values(texts), ...malformed].map((text) => handler.postMessage(text).then(read)));
  // Not even text: the host only ever reads text. A JavaScript value 200,000 levels deep too.
  let deepValue = [];
  for (let i = 0; i < 200000; i++) deepValue = [deepValue];
  const values = [42, null, {cmd: 'plugin:app|version', key}, [key]];
  const others = await Promise.all(values.map((value) => handler.postMessage(value).then(read, (e) => 'refused: ' + e)));
  const control = await b.invoke('plugin:app|version');
  const replied = {};
  Object.keys(texts).forEach((name, i) => { replied[name] = replies[i]; });
  return {answers, replied, malformed: replies.slice(Object.keys(texts).length), others, control,
          sent: Object.keys(texts).length + malformed.length};
)";

std::string with_key(std::string body, const std::string& key) {
  body.replace(body.find("KEY"), 3, json(key).dump());
  return body;
}

TEST(Faults, ForgedMalformedAndForeignMessagesAreDroppedOrRefused) {
  TempDir data;
  HostProcess host({.data_home = data.path(), .env = quiet_updater()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();

  // This run's key, as the page's own bridge sends it (a test reads it off the wire).
  const std::string key = host.eval(R"(
    const stringify = JSON.stringify;
    let key = null;
    JSON.stringify = function (value, ...rest) {
      if (value && typeof value === 'object' && 'cmd' in value) key = value.key;
      return stringify.call(this, value, ...rest);
    };
    try { await window.__HOST_BRIDGE__.invoke('plugin:app|version'); } finally { JSON.stringify = stringify; }
    return key;)")
                              .get<std::string>();
  ASSERT_EQ(key.size(), 32u);
  const std::size_t dropped_before = count_of(host.stderr_text(), "bridge message dropped");

  const json forged = host.eval(with_key(kForgeries, key));
  EXPECT_EQ(forged["control"], "0.1.0");
  const std::string unknown = "\": the host answers only commands named plugin:<service>|<command>";
  const json expected = {
      {"real key (control)", "ok \"0.1.0\""},
      {"no command", "error Unknown command \"" + unknown},
      {"command as a number", "error Unknown command \"5" + unknown},
      {"command without prefix", "error Unknown command \"app|version" + unknown},
      {"command without bar", "error Command plugin:app not allowed by ACL"},
      {"command with NUL",
       std::string("error Command plugin:app|version") + '\0' + " not allowed by ACL"},
      {"payload an array",
       "error invalid args `rid` for command `close`: expected an object of arguments"},
      {"payload a text",
       "error invalid args `rid` for command `close`: expected an object of arguments"},
      {"rid as text",
       "error invalid args `rid` for command `close`: type must be number, but is string"},
      {"rid negative",
       "error invalid args `rid` for command `close`: expected an integer from 0 to 4294967295, "
       "got -1"},
      {"rid huge",
       "error invalid args `rid` for command `close`: expected an integer from 0 to 4294967295, "
       "got "
       "1e+300"},
      {"update rid huge",
       "error invalid args `rid` for command `download`: expected an integer from 0 to 4294967295, "
       "got 1e+300"},
  };
  // Everything not listed got no answer at all: forged keys, missing or unusable callbacks.
  EXPECT_EQ(forged["answers"], expected) << forged["answers"].dump(2);

  // Each dropped message left one line, and no line holds the key.
  const std::string stderr_text = host.stderr_text();
  const std::size_t answered = expected.size();
  EXPECT_EQ(count_of(stderr_text, "bridge message dropped") - dropped_before,
            forged["sent"].get<std::size_t>() - answered);
  EXPECT_EQ(count_of(stderr_text, "its key does not match this run's key"), 7u);
  // Nesting over 64 levels is refused while reading, before anything copies the value: the
  // three keyed messages 200,000 deep and the two malformed deep texts.
  EXPECT_EQ(count_of(stderr_text, "it nests deeper than 64 levels"), 5u);
  // Only messages with the key get a reply, deep ones never; text is all the host reads.
  for (const auto& [name, reply] : forged["replied"].items()) {
    const bool keyed = expected.contains(name) || name == "no callbacks" ||
                       name.starts_with("callback ") || name == "negative callback";
    EXPECT_EQ(reply, keyed ? "answered" : "unanswered") << name;
  }
  for (const auto& reply : forged["malformed"]) EXPECT_EQ(reply, "unanswered");
  for (const auto& reply : forged["others"]) EXPECT_NE(reply, "answered") << forged["others"];
  EXPECT_EQ(stderr_text.find(key), std::string::npos);

  // A frame of another origin (a sandboxed frame has an opaque origin) can neither reach
  // the bridge object nor answer the key check.
  const json frame = host.eval(R"(
    const b = window.__HOST_BRIDGE__;
    let answered = 0;
    const ok = b.registerCallback(() => { answered += 1; }, true);
    const err = b.registerCallback(() => { answered += 1; }, true);
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = `<script>
      let reach = 'none', posted = false;
      try { reach = typeof parent.__HOST_BRIDGE__; } catch (e) { reach = e.name; }
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kinlume;
      if (handler) {
        for (const key of ['', '0'.repeat(32), undefined]) {
          handler.postMessage(JSON.stringify({cmd: 'plugin:process|exit', callback: ${ok}, error: ${err},
                                              payload: {code: 9}, key}));
        }
        posted = true;
      }
      parent.postMessage({reach, posted, origin: String(self.origin)}, '*');
    </script>`;
    const report = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), {once: true}));
    document.body.appendChild(frame);
    const data = await report;
    await b.invoke('plugin:app|version');
    frame.remove();
    return Object.assign(data, {answered});)");
  EXPECT_EQ(frame["origin"], "null");
  EXPECT_EQ(frame["reach"], "SecurityError");
  EXPECT_EQ(frame["answered"], 0) << frame.dump();
  if (frame["posted"] == true) {
    // The frame's messages did reach the host, and were dropped at the key check.
    EXPECT_EQ(count_of(host.stderr_text(), "its key does not match this run's key"), 7u + 3u);
  }
  std::cout << "[ figures  ] message handler visible in a sandboxed frame: " << frame["posted"]
            << "\n";

  // Pages of another origin never become the window's document (the window keeps to its
  // page), and the host drops messages of any document outside the application's origin:
  // both are tested with the window's other refusals.
  EXPECT_FALSE(host.wait_exit(0ms).has_value());
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace kinlume::e2e
