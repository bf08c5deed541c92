// Command handling, in its order: key, name, permission, service, command, arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "unit/host/bridge/fake_page.hpp"
#include "host/bridge/acl.hpp"
#include "host/bridge/bounded_json.hpp"
#include "host/services/app.hpp"
#include "host/services/opener.hpp"
#include "host/services/path.hpp"
#include "host/services/process.hpp"
#include "host/services/window.hpp"

namespace kinlume::bridge {
namespace {

using nlohmann::json;
using testing::FakePage;
using testing::kAppOrigin;
using testing::kPageUrl;
using testing::message;

// Sends commands through a fake page into a bridge and checks what comes back, then tests the
// permission list and the URL rules as plain functions. The `Dispatch` fixture registers real
// services but gives them recorders in place of outside effects: exits and restarts are noted
// here, opened URLs go into a list. A message that fails on its key, shape or depth is dropped
// with one line on stderr, while one refused later is answered under its error callback. The error
// texts are checked word for word, since they show at which step a command stopped.
struct RecordingControl : services::ProcessControl {
  std::vector<int> exits;
  int restarts = 0;
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }
};

class Dispatch : public ::testing::Test {
 protected:
  // The bridge runs with its default options here. No `updater`, `tray` or `image` service is
  // registered, although commands of theirs are granted; the table below relies on that to reach
  // the "plugin ... not found" answers.
  Dispatch() : bridge_(testing::kKey, std::string(testing::kAppOrigin), page_.hooks()) {
    bridge_.add_service(std::make_shared<services::AppService>());
    bridge_.add_service(std::make_shared<services::ProcessService>(control_));
    bridge_.add_service(std::make_shared<services::OpenerService>(services::OpenerLauncher{
        [this](const std::string& url, const std::optional<std::string>&) -> Result<void> {
          // Recorded as opened and reported as a success, so no desktop program starts.
          opened_.push_back(url);
          return {};
        },
        [](const std::vector<std::string>&, std::function<void(Result<void>)> done) {
          done({});
        }}));
    // Fixed to the Posix style, so path results do not depend on the system the tests run on.
    bridge_.add_service(std::make_shared<services::PathService>(platform::PathStyle::Posix));
    bridge_.add_service(
        std::make_shared<services::WindowService>([]() -> platform::Window* { return nullptr; }));
  }

  // Posts `text` from the application's page, expecting it dropped with one line on stderr,
  // which it returns.
  std::string post_dropped(const std::string& text) {
    ::testing::internal::CaptureStderr();
    // Capture has to start before the post: the bridge writes its line while handling the message.
    page_.post(bridge_, text, kPageUrl, "main");
    std::string err = ::testing::internal::GetCapturedStderr();
    // Counting line ends shows that exactly one complete line was written, neither none nor one
    // for each failed check.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    return err;
  }

  FakePage page_;
  RecordingControl control_;
  std::vector<std::string> opened_;
  // Declared last, so it is destroyed first, while `page_`, `control_` and `opened_`, which its
  // hooks and services refer to, still exist.
  Bridge bridge_;
};

TEST_F(Dispatch, AnswersEachCommandWithOneCallbackInTheOrderOfTheChecks) {
  enum Outcome { Resolved, Rejected };
  // `outcome` picks the callback expected to fire, 1 for resolved and 2 for rejected; `value` is
  // the exact JSON it receives.
  struct Case {
    const char* what;
    std::string text;
    std::string sender = std::string(kPageUrl);
    std::string window = "main";
    Outcome outcome = Rejected;
    json value;
  };
  const std::string acl = " not allowed by ACL";
  // The texts tell the steps apart. `opener|open_path` stops at the permission check, although the
  // service offers it; `updater|check` is granted but has no service; `window|theme` has both and
  // fails because the service does not handle it. Only then are arguments read, where null counts
  // as missing and 3.5 is no integer. The name is split at its first bar, so `app|version|x` asks
  // `app` for `version|x`.
  const std::vector<Case> cases = {
      {"granted, own page", message("plugin:app|version"), std::string(kPageUrl), "main", Resolved,
       "0.1.0"},
      {"granted, null arguments", message("plugin:app|identifier", nullptr), std::string(kPageUrl),
       "main", Resolved, "com.marrowfen.parent"},
      {"host name case does not matter", message("plugin:app|version"), "kinlume://LOCALHOST/x",
       "main", Resolved, "0.1.0"},
      {"other window", message("plugin:app|version"), std::string(kPageUrl), "settings", Rejected,
       "Command plugin:app|version" + acl},
      {"tray passes the permission check", message("plugin:tray|set_title", {{"title", "x"}}),
       std::string(kPageUrl), "main", Rejected, "plugin tray not found"},
      {"granted service not registered", message("plugin:updater|check"), std::string(kPageUrl),
       "main", Rejected, "plugin updater not found"},
      {"granted image service", message("plugin:image|new"), std::string(kPageUrl), "main",
       Rejected, "plugin image not found"},
      {"open_path is offered but not granted",
       message("plugin:opener|open_path", {{"path", "/etc/passwd"}}), std::string(kPageUrl), "main",
       Rejected, "Command plugin:opener|open_path" + acl},
      {"unknown service", message("plugin:shell|execute"), std::string(kPageUrl), "main", Rejected,
       "Command plugin:shell|execute" + acl},
      {"no command after the service", message("plugin:process"), std::string(kPageUrl), "main",
       Rejected, "Command plugin:process" + acl},
      {"second bar belongs to the command", message("plugin:app|version|x"), std::string(kPageUrl),
       "main", Rejected, "Command plugin:app|version|x" + acl},
      {"granted, not offered", message("plugin:window|theme"), std::string(kPageUrl), "main",
       Rejected, "Command theme not found"},
      {"granted path command not offered", message("plugin:path|resolve_directory"),
       std::string(kPageUrl), "main", Rejected, "Command resolve_directory not found"},
      {"missing argument", message("plugin:process|exit"), std::string(kPageUrl), "main", Rejected,
       "invalid args `code` for command `exit`: missing required key code"},
      {"null argument", message("plugin:process|exit", {{"code", nullptr}}), std::string(kPageUrl),
       "main", Rejected, "invalid args `code` for command `exit`: missing required key code"},
      {"text for a number", message("plugin:process|exit", {{"code", "3"}}), std::string(kPageUrl),
       "main", Rejected,
       "invalid args `code` for command `exit`: type must be number, but is string"},
      {"fraction for an integer", message("plugin:process|exit", {{"code", 3.5}}),
       std::string(kPageUrl), "main", Rejected,
       "invalid args `code` for command `exit`: expected an integer from -2147483648 to "
       "2147483647, got 3.5"},
      {"arguments not an object", message("plugin:process|exit", json::array({3})),
       std::string(kPageUrl), "main", Rejected,
       "invalid args `code` for command `exit`: expected an object of arguments"},
      {"list for a text", message("plugin:opener|open_url", {{"url", json::array()}}),
       std::string(kPageUrl), "main", Rejected,
       "invalid args `url` for command `open_url`: type must be string, but is array"},
      {"url outside the scope", message("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
       std::string(kPageUrl), "main", Rejected, "Not allowed to open url file:///etc/passwd"},
      {"no prefix", message("updater|check"), std::string(kPageUrl), "main", Rejected,
       unprefixed_command_error("updater|check")},
      {"prefix in other case", message("Plugin:app|version"), std::string(kPageUrl), "main",
       Rejected, unprefixed_command_error("Plugin:app|version")},
      {"resource never handed out", message("plugin:resources|close", {{"rid", 7}}),
       std::string(kPageUrl), "main", Rejected, "The resource id 7 is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page_.post(bridge_, c.text, c.sender, c.window);
    EXPECT_EQ(page_.pending(), 0u);  // the answer went with the command's own reply
    auto calls = page_.take_calls();
    // Exactly one callback per message; both firing, or neither, stops the test here.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "deliver");
    EXPECT_EQ(calls[0].id, c.outcome == Resolved ? 1u : 2u);
    EXPECT_EQ(calls[0].value, c.value);
  }
  // The refused `exit` and `open_url` rows must not have reached the process control or the
  // launcher.
  EXPECT_TRUE(control_.exits.empty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(Dispatch, DropsMessagesWithoutTheKeyOfThisRunWithOneLineThatNamesNoKey) {
  const std::string wrong = "ffeeddccbbaa99887766554433221100";
  // Six ways to be wrong: another key, one character short, one too long, capitals instead of
  // small letters, no key, and a number in its place. The first five carry a valid `exit`, so one
  // let through would show up in `control_.exits`.
  const std::vector<std::string> texts = {
      message("plugin:process|exit", {{"code", 3}}, wrong),
      message("plugin:process|exit", {{"code", 3}}, std::string(testing::kKeyText).substr(0, 31)),
      message("plugin:process|exit", {{"code", 3}}, std::string(testing::kKeyText) + "0"),
      message("plugin:process|exit", {{"code", 3}}, "00112233445566778899AABBCCDDEEFF"),
      json{
          {"cmd", "plugin:process|exit"}, {"callback", 1}, {"error", 2}, {"payload", {{"code", 3}}}}
          .dump(),
      json{{"cmd", "plugin:process|exit"}, {"callback", 1}, {"error", 2}, {"key", 7}}.dump(),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string err = post_dropped(text);
    EXPECT_NE(err.find("key does not match"), std::string::npos) << err;
    EXPECT_EQ(err.find(testing::kKeyText), std::string::npos);
    EXPECT_EQ(err.find(wrong), std::string::npos);
    // The upper-case key in the table begins with these digits, so printing even that much of it
    // fails here.
    EXPECT_EQ(err.find("00112233"), std::string::npos);
    EXPECT_EQ(page_.pending(), 0u);
    EXPECT_TRUE(page_.take_calls().empty());
    // Each dropped message adds one. `&text - texts.data()` is the position in the vector, so the
    // third message, at 2, expects 3; the loop variable must stay a reference for this to work.
    EXPECT_EQ(page_.unanswered(), &text - texts.data() + 1);
  }
  EXPECT_TRUE(control_.exits.empty());
}

TEST_F(Dispatch, DropsMessagesItCannotAnswer) {
  // Either the text is not a JSON object, or it lacks two usable callback ids, so there is nowhere
  // to send even an error. 4294967296 is 2^32, one past the largest 32-bit id, and -1 is below the
  // range.
  const std::vector<std::string> texts = {
      "",
      "not json",
      "[1,2]",
      "\"plugin:process|exit\"",
      json{{"cmd", "plugin:app|version"}, {"key", testing::kKeyText}}.dump(),
      json{
          {"cmd", "plugin:app|version"}, {"callback", -1}, {"error", 2}, {"key", testing::kKeyText}}
          .dump(),
      json{{"cmd", "plugin:app|version"},
           {"callback", 1},
           {"error", 4294967296ULL},
           {"key", testing::kKeyText}}
          .dump(),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string err = post_dropped(text);
    // Some of these messages carry the right key, and the line must not repeat it.
    EXPECT_EQ(err.find(testing::kKeyText), std::string::npos);
    EXPECT_TRUE(page_.take_calls().empty());
  }
}

// `levels` arrays around `inner`, as text: the value is never built here, so the test
// itself cannot run out of stack.
std::string nested(std::size_t levels, std::string_view inner = "0") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Gives `levels` objects one inside another around 0; with 2 that is `{"a":{"a":0}}`.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "0" + std::string(levels, '}');
}

// A keyed message whose `field` (cmd or payload) is the JSON text `raw`.
std::string keyed_with(std::string_view field, const std::string& raw) {
  // Joined by hand so that `raw` is not parsed on the way; it must therefore be valid JSON itself
  // if the message is to be read. A `field` other than `cmd` is taken as the payload of
  // `plugin:event|emit`.
  std::string text = R"({"callback":1,"error":2,"key":")" + std::string(testing::kKeyText) + "\",";
  if (field == "cmd") return text + R"("payload":{},"cmd":)" + raw + "}";
  return text + R"("cmd":"plugin:event|emit","payload":)" + raw + "}";
}

TEST_F(Dispatch, DropsMessagesNestedDeeperThanTheLimitAndKeepsAnswering) {
  const std::string deep = nested(200'000);
  const std::string over = nested(kMaxMessageDepth);  // 64 arrays inside the message object
  // The message object itself is level 1. In "event payload one level over" the payload object is
  // level 2 and its 63 arrays reach level 65, one past the limit of 64; the `cmd` rows marked one
  // level over get there with 64 levels under the message object.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"command 200,000 deep", keyed_with("cmd", deep)},
      {"argument 200,000 deep", keyed_with("payload", R"({"code":)" + deep + "}")},
      {"event payload 200,000 deep",
       keyed_with("payload", R"({"event":"x","payload":)" + deep + "}")},
      {"event payload one level over",
       keyed_with("payload", R"({"event":"x","payload":)" + nested(kMaxMessageDepth - 1) + "}")},
      {"objects one level over", keyed_with("cmd", nested_objects(kMaxMessageDepth))},
      {"unkeyed, 200,000 deep", deep},
      {"command one level over", keyed_with("cmd", over)},
  };
  for (const auto& [what, text] : texts) {
    // Traces the label and not the text, which can be hundreds of thousands of characters long.
    SCOPED_TRACE(what);
    const int unanswered = page_.unanswered();
    const std::string err = post_dropped(text);
    // The unkeyed row expects this reason too, not a key mismatch, so depth is checked before the
    // key is looked at.
    EXPECT_NE(err.find("nests deeper than 64 levels"), std::string::npos) << err;
    EXPECT_EQ(page_.unanswered(), unanswered + 1);
    EXPECT_TRUE(page_.take_calls().empty());
  }
  // At the limit the message is read: the innermost array is the 64th level.
  page_.post(bridge_, keyed_with("payload", R"({"event":"x","payload":)" +
                                                nested(kMaxMessageDepth - 2) + "}"));
  // Message object, payload object and 62 arrays make 64 levels exactly, and the call resolves.
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 1u);
  // An ordinary command still works on the same bridge after all the dropped messages.
  page_.post(bridge_, message("plugin:app|version"));
  calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, "0.1.0");
}

TEST_F(Dispatch, ProcessCommandsReachTheHostAndAreNotAnswered) {
  // The control records and returns, so the process goes on and the missing answer can be checked.
  // A negative code passes, since the argument is a signed 32-bit integer.
  page_.post(bridge_, message("plugin:process|exit", {{"code", 3}}), kPageUrl, "main");
  page_.post(bridge_, message("plugin:process|exit", {{"code", -1}}), kPageUrl, "main");
  EXPECT_EQ(control_.exits, (std::vector<int>{3, -1}));
  page_.post(bridge_, message("plugin:process|restart"), kPageUrl, "main");
  EXPECT_EQ(control_.restarts, 1);
  EXPECT_TRUE(page_.take_calls().empty());

  // From a remote page nothing runs.
  page_.post(bridge_, message("plugin:process|restart"), "https://evil.example/", "main");
  EXPECT_EQ(control_.restarts, 1);
}

TEST_F(Dispatch, OpensOnlyUrlsOfTheScopeThroughTheLauncher) {
  page_.post(bridge_, message("plugin:opener|open_url", {{"url", "https://kinlume.app/help"}}),
             kPageUrl, "main");
  page_.post(bridge_, message("plugin:opener|open_url", {{"url", "javascript:alert(1)"}}), kPageUrl,
             "main");
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, 1u);
  // Opening yields no value, so success is reported as null.
  EXPECT_EQ(calls[0].value, nullptr);
  EXPECT_EQ(calls[1].id, 2u);
  EXPECT_EQ(calls[1].value, "Not allowed to open url javascript:alert(1)");
  // Only the first URL got to the launcher; the refused one was stopped before it.
  EXPECT_EQ(opened_, std::vector<std::string>{"https://kinlume.app/help"});
}

// The rule for a link leaving the window, whether `open_url` asks or the page wanted a new
// window: web, mail and telephone addresses go to the desktop, nothing else does.
TEST(OpenUrlOutside, PassesOnlyTheScopeToTheLauncher) {
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::string refusal;  // empty: opened
  };
  // `with` names the program to open the URL in: `firefox` passes, `/bin/sh` does not, even for an
  // allowed URL, and the refusal then names both. An empty URL is refused too, which leaves the
  // text ending in a space.
  const std::vector<Case> cases = {
      {"https://kinlume.app/help", std::nullopt, ""},
      {"http://127.0.0.1:8000/page.html", std::nullopt, ""},
      {"mailto:parent@example.com", std::nullopt, ""},
      {"tel:+79000000000", std::nullopt, ""},
      {"https://kinlume.app/", "firefox", ""},
      {"https://kinlume.app/", "/bin/sh",
       "Not allowed to open url https://kinlume.app/ with /bin/sh"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {"kinlume://localhost/index.html", std::nullopt,
       "Not allowed to open url kinlume://localhost/index.html"},
      {"about:blank", std::nullopt, "Not allowed to open url about:blank"},
      {"data:text/html,hi", std::nullopt, "Not allowed to open url data:text/html,hi"},
      {"", std::nullopt, "Not allowed to open url "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<std::string> opened;
    // The second launcher function is null, which is enough because opening a URL uses only the
    // first.
    services::OpenerLauncher launcher{
        [&](const std::string& url, const std::optional<std::string>&) -> Result<void> {
          opened.push_back(url);
          return {};
        },
        nullptr};
    Result<void> outcome = services::open_url_outside(launcher, c.url, c.with);
    if (c.refusal.empty()) {
      EXPECT_TRUE(outcome);
      EXPECT_EQ(opened, std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.refusal);
      // A refusal has to come before the launcher is called, not after it.
      EXPECT_TRUE(opened.empty());
    }
  }
}

TEST_F(Dispatch, ALaterServiceOfTheSameNameReplacesTheEarlierOne) {
  // `updater|check` is already granted, so adding a service with this name is all it takes for the
  // command to resolve.
  struct Updater : Service {
    std::string_view name() const override { return "updater"; }
    bool handles(std::string_view c) const override { return c == "check"; }
    void invoke(Invocation& inv) override { inv.responder()->resolve(nullptr); }
  };
  bridge_.add_service(std::make_shared<Updater>());
  page_.post(bridge_, message("plugin:updater|check"), kPageUrl, "main");
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 1u);
  EXPECT_EQ(calls[0].value, nullptr);
}

TEST_F(Dispatch, AServiceThatThrowsIsAnsweredWithTheFault) {
  struct Faulty : Service {
    std::string_view name() const override { return "updater"; }
    bool handles(std::string_view) const override { return true; }
    // The exception's text becomes the rejection, so a failing service neither takes the bridge
    // down nor leaves the page waiting.
    void invoke(Invocation&) override { throw std::runtime_error("disk on fire"); }
  };
  bridge_.add_service(std::make_shared<Faulty>());
  page_.post(bridge_, message("plugin:updater|check"), kPageUrl, "main");
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 2u);
  EXPECT_EQ(calls[0].value, "disk on fire");
}

// The granted commands, by service, as the page's permission set names them.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app",
     {"bundle_type", "framework_version", "identifier", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

TEST(Acl, GrantsExactlyTheListedCommandsToTheAppsOwnPageInMainOnly) {
  std::vector<std::string> expected;
  for (const auto& [service, commands] : kGranted) {
    for (const auto& command : commands) expected.push_back("plugin:" + service + "|" + command);
  }
  std::sort(expected.begin(), expected.end());
  // Sorted, not deduplicated: an entry listed twice makes the lists differ.
  std::vector<std::string> listed(allowed_commands().begin(), allowed_commands().end());
  std::sort(listed.begin(), listed.end());
  // An extra grant fails as surely as a missing one, so a change to the permission list has to be
  // made in `kGranted` as well.
  EXPECT_EQ(listed, expected);

  // Changes one condition at a time: the address, then the window. Each alone is enough to refuse
  // a granted command.
  for (const std::string& command : expected) {
    EXPECT_TRUE(command_permitted(command, "main", kPageUrl, kAppOrigin)) << command;
    EXPECT_FALSE(
        command_permitted(command, "main", "https://elsewhere.example/index.html", kAppOrigin))
        << command;
    EXPECT_FALSE(command_permitted(command, "second", kPageUrl, kAppOrigin)) << command;
  }
  // Offered by services but never granted.
  for (std::string_view command : {"plugin:opener|open_path", "plugin:window|start_dragging"}) {
    EXPECT_FALSE(command_permitted(command, "main", kPageUrl, kAppOrigin)) << command;
  }
}

TEST(Acl, MatchesUrlsAgainstTheOpenerScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://kinlume.app/", true},
      {"http://example.com/a?b#c", true},
      {"mailto:parent@example.com", true},
      {"tel:+7 900 000 00 00", true},
      {"HTTPS://example.com/", true},
      {"https://", true},
      {"https:example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"kinlume://localhost/", false},
      {" https://example.com", false},
      {"httpss://example.com", false},
      {"ftp://example.com", false},
      {"", false},
      {"mailto", false},
      {"/usr/bin/xterm", false},
      {"-e https://example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
}

TEST(Acl, GlobMatchesWithoutBlowingUp) {
  // A star may stand for no characters at all, while an empty pattern does not match a non-empty
  // text.
  EXPECT_TRUE(glob_match("a*b*c", "aXbYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXbY"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("", "x"));
  // Seven `a`s to place among 5,000 equal letters, with no `b` to end on, allow about 10^22
  // combinations. A matcher that retried them all would never finish, so this test ends only if
  // retries are kept in bounds.
  std::string hostile(5000, 'a');
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*b", hostile));
}

}  // namespace
}  // namespace kinlume::bridge
