// The built-in services through the bridge, as the page reaches them.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "unit/host/bridge/fake_page.hpp"
#include "host/services/app.hpp"
#include "host/services/opener.hpp"
#include "host/services/path.hpp"
#include "host/services/path_rules.hpp"
#include "host/services/process.hpp"
#include "host/services/webview.hpp"
#include "host/services/window.hpp"
#include "base/utf8_path.hpp"

namespace kinlume::bridge {
namespace {

using nlohmann::json;
using testing::FakePage;
using testing::kPageUrl;
using testing::message;

// A window with fixed answers. Only two things change: the maximized flag, which toggling flips,
// and the count of drags, both public so that a test can look at them directly.
class FakeWindow : public platform::Window {
 public:
  const std::string& label() const override { return label_; }
  std::string title() const override { return "Kinlume"; }
  // The outer height is 37 more than this one, and the inner position lies 37 below the outer one,
  // so an answer built from the wrong pair shows up in the comparison.
  platform::Size inner_size() const override { return {1180, 820}; }
  platform::Size outer_size() const override { return {1180, 857}; }
  platform::Position inner_position() const override { return {10, 47}; }
  platform::Position outer_position() const override { return {10, 10}; }
  double scale_factor() const override { return 1.5; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_focused() const override { return true; }
  bool is_visible() const override { return true; }
  bool is_decorated() const override { return true; }
  bool is_resizable() const override { return true; }
  void toggle_maximize() override { maximized = !maximized; }
  void start_drag() override { ++drags; }

  bool maximized = false;
  int drags = 0;

 private:
  std::string label_ = "main";
};

// Each test gets a fresh bridge with these services, driven only through messages. A command goes
// from page_ into bridge_, on to a service and from there to the fake window or the recording
// launcher; the answer comes back as a batch that take_calls reads. What the launcher was asked is
// left in opened_ and revealed_.
class Services : public ::testing::Test {
 protected:
  Services() {
    bridge_.add_service(std::make_shared<services::AppService>());
    // The style is fixed and not taken from the system, so the fixture behaves alike on each
    // build.
    bridge_.add_service(std::make_shared<services::PathService>(platform::PathStyle::Posix));
    // The lambda reads window_ at the time it is called, which lets a test remove the window after
    // the services are set up.
    bridge_.add_service(std::make_shared<services::WindowService>([this] { return window_; }));
    bridge_.add_service(std::make_shared<services::WebviewService>([this] { return window_; }));
    bridge_.add_service(std::make_shared<services::OpenerService>(services::OpenerLauncher{
        [this](const std::string& url, const std::optional<std::string>& with) -> Result<void> {
          // A request without a program is recorded as "-", which keeps it apart from one that
          // names a program. Recording comes before the failure below, so a failed opening is
          // still in the list.
          opened_.emplace_back(url, with.value_or("-"));
          if (url.find("fail") != std::string::npos) return fail("no handler for " + url);
          return {};
        },
        [this](const std::vector<std::string>& paths, std::function<void(Result<void>)> done) {
          revealed_.push_back(paths);
          // The callback is kept and not called, so the command stays open until a test passes it
          // an outcome.
          reveal_done_.push_back(std::move(done));
        }}));
  }

  // Sends one command and returns (answered with resolve?, value).
  std::pair<bool, json> call(std::string_view cmd, json args = json::object()) {
    page_.post(bridge_, message(cmd, std::move(args)), kPageUrl, "main");
    // Runs the tasks waiting for the main thread before reading, so answers that were posted there
    // are included.
    auto calls = page_.take_calls();
    EXPECT_EQ(calls.size(), 1u) << cmd;
    // The EXPECT above does not stop the function, so an empty list has to be caught before back()
    // is used.
    if (calls.empty()) return {false, nullptr};
    // The message helper names callback 1 for success and 2 for an error, so the id of the
    // delivery tells which way the command was answered.
    return {calls.back().id == 1, calls.back().value};
  }
  // Sends a command that must succeed and returns its value; on a refusal the error text is shown
  // in the failure.
  json ok(std::string_view cmd, json args = json::object()) {
    auto [resolved, value] = call(cmd, std::move(args));
    EXPECT_TRUE(resolved) << cmd << ": " << value.dump();
    return value;
  }
  // The counterpart of ok: the command must be answered through the error callback, with a plain
  // string as its value.
  json refused(std::string_view cmd, json args = json::object()) {
    auto [resolved, value] = call(cmd, std::move(args));
    EXPECT_FALSE(resolved) << cmd << ": " << value.dump();
    EXPECT_TRUE(value.is_string()) << "errors are plain texts";
    return value;
  }

  // Must stay ahead of bridge_. The hooks point into this object, and a reply that is destroyed
  // unsent still counts itself here; members are destroyed in reverse order, so the bridge goes
  // first.
  FakePage page_;
  FakeWindow window_object_;
  platform::Window* window_ = &window_object_;
  Bridge bridge_{testing::kKey, std::string(testing::kAppOrigin), page_.hooks()};
  std::vector<std::pair<std::string, std::string>> opened_;
  std::vector<std::vector<std::string>> revealed_;
  // The desktop's outcome arrives later; the test hands it over.
  std::vector<std::function<void(Result<void>)>> reveal_done_;
};

TEST_F(Services, ClosingAResourceTwiceIsRefusedTheSecondTime) {
  auto rid = bridge_.resources()->add(std::make_shared<std::string>("pending update"));
  EXPECT_EQ(ok("plugin:resources|close", {{"rid", rid}}), nullptr);
  // The first close removed the entry, so the same number now names nothing.
  EXPECT_EQ(refused("plugin:resources|close", {{"rid", rid}}),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // A negative number is refused while the arguments are read, which is why this text differs from
  // the one for an unknown id.
  EXPECT_EQ(refused("plugin:resources|close", {{"rid", -1}}),
            "invalid args `rid` for command `close`: expected an integer from 0 to 4294967295, "
            "got -1");
  EXPECT_EQ(refused("plugin:resources|close"),
            "invalid args `rid` for command `close`: missing required key rid");
}

TEST_F(Services, AppReportsTheApplicationsIdentity) {
  EXPECT_EQ(ok("plugin:app|version"), "0.1.0");
  EXPECT_EQ(ok("plugin:app|identifier"), "com.marrowfen.parent");
  EXPECT_EQ(ok("plugin:app|framework_version"), "0.1.0");
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), false);
  // The installer kind this build was configured with, null when it was given none.
  const std::string configured = KINLUME_PACKAGE_KIND;
  EXPECT_EQ(ok("plugin:app|bundle_type"), configured.empty() ? json(nullptr) : json(configured));

  auto app = std::make_shared<services::AppService>();
  // The fixture already added one of these. The counts read from this object below show that the
  // commands now reach the later one.
  bridge_.add_service(app);
  EXPECT_EQ(ok("plugin:app|register_listener", {{"event", "back"}, {"handler", 12}}), nullptr);
  // The count is read from the service itself, since the answer to the command is null whether or
  // not anything was stored.
  EXPECT_EQ(app->listener_count(), 1u);
  EXPECT_EQ(ok("plugin:app|remove_listener", {{"event", "back"}, {"handler", 12}}), nullptr);
  EXPECT_EQ(app->listener_count(), 0u);
  EXPECT_EQ(refused("plugin:app|register_listener", {{"event", "back"}}),
            "invalid args `handler` for command `register_listener`: missing required key handler");
}

TEST_F(Services, EventsReachTheirListenersUntilUnlistened) {
  // The handlers 500 to 502 stay clear of 1 and 2, the ids of the answers, so each delivery can be
  // traced to its listener. The value returned by listen is a separate event id.
  json drop_id =
      ok("plugin:event|listen", {{"event", std::string(kDragDropEvent)}, {"handler", 500}});
  json any_id = ok("plugin:event|listen", {{"event", "ping"}, {"handler", 501}});
  json main_id = ok(
      "plugin:event|listen",
      {{"event", "ping"}, {"handler", 502}, {"target", {{"kind", "Window"}, {"label", "main"}}}});
  EXPECT_NE(any_id, main_id);

  platform::DragEvent drop{platform::DragKind::Drop, {"/home/p/a.txt"}, {3, 4}};
  bridge_.emit_drag(drop);
  // This second event adds no delivery, because the only drag listener so far is for the drop.
  bridge_.emit_drag({platform::DragKind::Enter, {"/x"}, {1, 2}});  // nobody listens
  auto calls = page_.take_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 500u);
  EXPECT_EQ(
      calls[0].value,
      (json{{"event", "kinlume://drag-drop"},
            {"id", drop_id},
            {"payload", {{"paths", {"/home/p/a.txt"}}, {"position", {{"x", 3}, {"y", 4}}}}}}));

  // emit reaches every listener of the name; emit_to only those of any or that target.
  page_.post(bridge_, message("plugin:event|emit", {{"event", "ping"}, {"payload", 1}}),
                         kPageUrl, "main");
  // Posted before the first command's deliveries are taken, so one take returns both commands and
  // shows their order.
  page_.post(bridge_, 
      message("plugin:event|emit_to", {{"target", "other"}, {"event", "ping"}, {"payload", 2}}),
      kPageUrl, "main");
  calls = page_.take_calls();
  std::vector<std::pair<std::uint32_t, json>> got;
  for (auto& c : calls) got.emplace_back(c.id, c.value);
  // The emit gives 501, 502 and then its answer; the emit_to for "other" gives 501 and its answer,
  // since 502 listens only for the window main. That makes 3 + 2 = 5.
  ASSERT_EQ(got.size(), 5u);  // 2 deliveries + answer, 1 delivery + answer
  EXPECT_EQ(got[0], (std::pair<std::uint32_t, json>{
                        501, {{"event", "ping"}, {"id", any_id}, {"payload", 1}}}));
  EXPECT_EQ(got[1], (std::pair<std::uint32_t, json>{
                        502, {{"event", "ping"}, {"id", main_id}, {"payload", 1}}}));
  // The answer to emit comes after the deliveries it caused.
  EXPECT_EQ(got[2].first, 1u);
  EXPECT_EQ(got[3], (std::pair<std::uint32_t, json>{
                        501, {{"event", "ping"}, {"id", any_id}, {"payload", 2}}}));
  EXPECT_EQ(got[4].first, 1u);

  // Listeners are removed by the event id that listen returned, not by the handler number.
  EXPECT_EQ(ok("plugin:event|unlisten", {{"event", "ping"}, {"eventId", any_id}}), nullptr);
  EXPECT_EQ(ok("plugin:event|unlisten", {{"event", "ping"}, {"eventId", main_id}}), nullptr);
  bridge_.emit_event("ping", 3);
  EXPECT_TRUE(page_.take_calls().empty());

  // The space and the exclamation mark are both outside the permitted characters.
  EXPECT_EQ(refused("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}),
            "invalid args `event` for command `listen`: event names may hold only letters, "
            "digits, `-`, `/`, `:` and `_`");
  EXPECT_EQ(refused("plugin:event|emit_to", {{"event", "ping"}}),
            "invalid args `target` for command `emit_to`: missing required key target");
}

TEST_F(Services, DragEventsCarryTheirPayloads) {
  // The payload follows the kind: entering carries paths and position, moving over carries the
  // position alone, and leaving carries null.
  const std::pair<platform::DragEvent, std::pair<std::string_view, json>> cases[] = {
      {{platform::DragKind::Enter, {"/a", "/b c"}, {1, 2}},
       {kDragEnterEvent, {{"paths", {"/a", "/b c"}}, {"position", {{"x", 1}, {"y", 2}}}}}},
      {{platform::DragKind::Over, {}, {5, 6}},
       {kDragOverEvent, {{"position", {{"x", 5}, {"y", 6}}}}}},
      {{platform::DragKind::Leave, {}, {}}, {kDragLeaveEvent, nullptr}},
  };
  for (const auto& [event, expected] : cases) {
    SCOPED_TRACE(expected.first);
    // The call to ok also takes its own answer, so the take after the event holds nothing but the
    // delivery. Listeners from earlier rows remain, but for other event names, so the count stays
    // at one.
    ok("plugin:event|listen", {{"event", expected.first}, {"handler", 9}});
    bridge_.emit_drag(event);
    auto calls = page_.take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value["event"], expected.first);
    EXPECT_EQ(calls[0].value["payload"], expected.second);
  }
}

// The rules themselves are path_rules_test's; here, that the service answers by the rules
// of the system it was made for, reads its arguments and resolves from the working folder.
TEST(PathService, AnswersByTheRulesOfItsSystem) {
  using platform::PathStyle;
  struct Case {
    PathStyle style;
    const char* cmd;
    json args;
    json expected;
  };
  // Apart from resolve, each pair gives both systems the same arguments, so the difference lies in
  // the rules alone. For a.b\c the POSIX rules see one name and take .b\c as its extension, while
  // the Windows rules see the name c, which has none.
  const Case cases[] = {
      {PathStyle::Posix, "normalize", {{"path", "/a/./b/../c\\d/"}}, "/a/c\\d/"},
      {PathStyle::Windows, "normalize", {{"path", "/a/./b/../c\\d/"}}, "\\a\\c\\d\\"},
      {PathStyle::Posix, "join", {{"paths", {"C:", "a/b"}}}, "C:/a/b"},
      {PathStyle::Windows, "join", {{"paths", {"C:", "a/b"}}}, "C:\\a\\b"},
      {PathStyle::Posix, "dirname", {{"path", "C:\\a"}}, "."},
      {PathStyle::Windows, "dirname", {{"path", "C:\\a"}}, "C:\\"},
      {PathStyle::Posix, "basename", {{"path", "x\\y.txt"}, {"ext", ".txt"}}, "x\\y"},
      {PathStyle::Windows, "basename", {{"path", "x\\y.txt"}, {"ext", ".txt"}}, "y"},
      {PathStyle::Posix, "extname", {{"path", "a.b\\c"}}, ".b\\c"},
      {PathStyle::Windows, "extname", {{"path", "a.b\\c"}}, ""},
      {PathStyle::Posix, "is_absolute", {{"path", "C:\\a"}}, false},
      {PathStyle::Windows, "is_absolute", {{"path", "C:\\a"}}, true},
      {PathStyle::Posix, "resolve", {{"paths", {"/srv", "x"}}}, "/srv/x"},
      {PathStyle::Windows, "resolve", {{"paths", {"D:\\srv", "x"}}}, "D:\\srv\\x"},
  };
  std::error_code error;
  const std::string cwd = utf8_of(std::filesystem::current_path(error));
  // The error-code form of current_path does not throw, so the outcome has to be checked before
  // the folder is used.
  ASSERT_FALSE(error);
  for (PathStyle style : {PathStyle::Posix, PathStyle::Windows}) {
    const bool windows = style == PathStyle::Windows;
    SCOPED_TRACE(windows ? "windows" : "posix");
    // Declared before the bridge for the same reason as in the fixture: the bridge must be
    // destroyed while the page still exists.
    FakePage page;
    Bridge bridge{testing::kKey, std::string(testing::kAppOrigin), page.hooks()};
    bridge.add_service(std::make_shared<services::PathService>(style));
    auto call = [&](std::string_view cmd, json args) {
      page.post(bridge, message("plugin:path|" + std::string(cmd), std::move(args)), kPageUrl,
                "main");
      auto calls = page.take_calls();
      EXPECT_EQ(calls.size(), 1u) << cmd;
      return calls.empty() ? std::pair<bool, json>{false, nullptr}
                           : std::pair<bool, json>{calls.back().id == 1, calls.back().value};
    };
    for (const Case& c : cases) {
      if (c.style != style) continue;
      SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
      EXPECT_EQ(call(c.cmd, c.args), (std::pair<bool, json>{true, c.expected}));
    }
    // A relative path starts from the working folder, whichever system's rules apply.
    const std::string expected = windows ? services::kWindowsPathRules.resolve({"rel"}, cwd)
                                         : services::kPosixPathRules.resolve({"rel"}, cwd);
    // The folder differs from run to run, so the expected text is worked out from the rules with
    // the same folder instead of being written down.
    EXPECT_EQ(call("resolve", {{"paths", {"rel"}}}), (std::pair<bool, json>{true, expected}));
    // One part of the wrong type refuses the whole command; the valid "a" is not joined on its
    // own.
    EXPECT_EQ(call("join", {{"paths", {"a", 1}}}),
              (std::pair<bool, json>{
                  false, "invalid args `paths` for command `join`: type must be string, but is "
                         "number"}));
    EXPECT_EQ(call("basename", json::object()),
              (std::pair<bool, json>{
                  false, "invalid args `path` for command `basename`: missing required key path"}));
    // What the page's path definitions carry.
    EXPECT_EQ(services::path_separator(style), windows ? "\\" : "/");
    EXPECT_EQ(services::path_delimiter(style), windows ? ";" : ":");
  }
}

TEST_F(Services, WindowAndWebviewReadTheWindow) {
  EXPECT_EQ(ok("plugin:window|title"), "Kinlume");
  // Sizes and positions arrive as the window gave them, even though its scale factor is 1.5.
  EXPECT_EQ(ok("plugin:window|inner_size"), (json{{"width", 1180}, {"height", 820}}));
  EXPECT_EQ(ok("plugin:window|outer_size"), (json{{"width", 1180}, {"height", 857}}));
  EXPECT_EQ(ok("plugin:window|inner_position"), (json{{"x", 10}, {"y", 47}}));
  EXPECT_EQ(ok("plugin:window|outer_position"), (json{{"x", 10}, {"y", 10}}));
  EXPECT_EQ(ok("plugin:window|scale_factor"), 1.5);
  EXPECT_EQ(ok("plugin:window|is_maximizable"), true);
  EXPECT_EQ(ok("plugin:window|get_all_windows"), json::array({"main"}));
  // The label is optional: the commands above leave it out and get the window main, while an
  // unknown label is refused further down.
  EXPECT_EQ(ok("plugin:window|is_maximized", {{"label", "main"}}), false);
  EXPECT_EQ(ok("plugin:window|internal_toggle_maximize"), nullptr);
  // The flag is flipped by the command before this one, so the order of the two lines matters.
  EXPECT_EQ(ok("plugin:window|is_maximized"), true);
  EXPECT_EQ(refused("plugin:window|title", {{"label", "other"}}), "window not found: other");
  EXPECT_EQ(refused("plugin:window|start_dragging"),
            "Command plugin:window|start_dragging not allowed by ACL");
  // The refusal came before the window was touched, so no drag was started.
  EXPECT_EQ(window_object_.drags, 0);

  EXPECT_EQ(ok("plugin:webview|get_all_webviews"),
            json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(ok("plugin:webview|webview_size"), (json{{"width", 1180}, {"height", 820}}));
  // The position is the web view's place inside its window, so it is zero although the window's
  // inner area starts at 10, 47.
  EXPECT_EQ(ok("plugin:webview|webview_position"), (json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(refused("plugin:webview|internal_toggle_devtools"),
            "Command internal_toggle_devtools not found");

  // The services stay as they are; their lambda now returns null, and the commands turn that into
  // an error text.
  window_ = nullptr;  // before the window exists
  EXPECT_EQ(refused("plugin:window|title"), "window not found: main");
}

TEST_F(Services, OpenerPassesTheUrlToTheLauncherAndReportsItsFailure) {
  EXPECT_EQ(ok("plugin:opener|open_url", {{"url", "mailto:parent@example.com"}}), nullptr);
  EXPECT_EQ(ok("plugin:opener|open_url", {{"url", "https://a.example/"}, {"with", "firefox"}}),
            nullptr);
  // The name firefox was accepted above, but sh is not, and neither is a full path that ends in
  // firefox.
  EXPECT_EQ(refused("plugin:opener|open_url", {{"url", "https://a.example/"}, {"with", "sh"}}),
            "Not allowed to open url https://a.example/ with sh");
  EXPECT_EQ(refused("plugin:opener|open_url",
                    {{"url", "https://a.example/"}, {"with", "/usr/bin/firefox"}}),
            "Not allowed to open url https://a.example/ with /usr/bin/firefox");
  // The launcher's own error text reaches the page unchanged.
  EXPECT_EQ(refused("plugin:opener|open_url", {{"url", "https://fail.example/"}}),
            "no handler for https://fail.example/");
  EXPECT_EQ(refused("plugin:opener|open_url", {{"url", "tel"}}), "Not allowed to open url tel");
  // Only requests that reached the launcher are listed: the three refused ones are absent, while
  // the one that failed is there because the launcher had been asked.
  EXPECT_EQ(opened_,
            (std::vector<std::pair<std::string, std::string>>{{"mailto:parent@example.com", "-"},
                                                              {"https://a.example/", "firefox"},
                                                              {"https://fail.example/", "-"}}));

  EXPECT_EQ(refused("plugin:opener|reveal_item_in_dir", {{"paths", json::array()}}),
            "invalid args `paths` for command `reveal_item_in_dir`: no paths given");
  EXPECT_TRUE(revealed_.empty());
}

// Reveal shows an item inside its folder. A path whose last part names no item there (a
// trailing separator, "." or "..") would make the item itself the folder, which a desktop
// without a file manager would then open: such paths are refused before the desktop is
// asked, and a list with one of them reveals nothing.
TEST_F(Services, RevealRefusesPathsThatNameNoItemInAFolder) {
  const std::vector<std::vector<std::string>> refused_lists = {
      {"/home/p/notes.txt/"}, {"/home/p/notes.txt/."}, {"/home/p/notes.txt/.."},
      {"/home/p/"},           {"/"},                   {"."},
      {""},                   {"/home/p/a.msi", "/home/p/notes.txt//"},
      // On Windows a backslash separates the parts as well.
      {R"(C:\p\notes.txt\)"}, {R"(C:\p\..)"},
  };
  for (const auto& paths : refused_lists) {
    SCOPED_TRACE(json(paths).dump());
    std::string bad;
    // Picks the path the message must name. In the list of two, a.msi is fine by itself, so the
    // error has to point at the second entry.
    for (const auto& p : paths) {
      if (p != "/home/p/a.msi") bad = p;
    }
    EXPECT_EQ(refused("plugin:opener|reveal_item_in_dir", {{"paths", paths}}),
              "invalid args `paths` for command `reveal_item_in_dir`: not an item in a folder: " +
                  bad);
  }
  EXPECT_TRUE(revealed_.empty());
  // What stays allowed: items with dots in their names, relative items, Windows items.
  for (const std::string path :
       {"/home/p/.hidden", "/home/p/a..b", "notes.txt", "/home/p/..x", R"(C:\p\a.msi)"}) {
    SCOPED_TRACE(path);
    // Emptied for each path so that index 0 is this round's callback. The list revealed_ keeps
    // growing instead, so its last entry is read.
    reveal_done_.clear();
    page_.post(bridge_, message("plugin:opener|reveal_item_in_dir", {{"paths", {path}}}));
    // The launcher has already been called by the time post returns; no posted task had to run
    // first.
    ASSERT_EQ(reveal_done_.size(), 1u);
    reveal_done_[0]({});
    EXPECT_EQ(revealed_.back(), std::vector<std::string>{path});
    // Takes the answer away so that it is not left over for the next path.
    page_.take_calls();
  }
}

// The file manager is asked without waiting for it: the command is answered only when
// the desktop's outcome arrives, with its error text when it failed.
TEST_F(Services, RevealIsAnsweredWhenTheDesktopHasAnswered) {
  struct Case {
    std::string path;
    Result<void> outcome;
    bool resolved;
    json value;
  };
  const std::vector<Case> cases = {
      {"/home/p/a.msi", {}, true, nullptr},
      {"/home/p/b.msi", fail("no file manager"), false, "no file manager"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    reveal_done_.clear();
    page_.post(bridge_, message("plugin:opener|reveal_item_in_dir", {{"paths", {c.path}}}));
    // Taking the calls also runs any posted task, so an empty list means the answer is really held
    // back and not merely queued.
    EXPECT_TRUE(page_.take_calls().empty()) << "answered before the desktop did";
    ASSERT_EQ(reveal_done_.size(), 1u);
    // Stands for the desktop's reply: an empty result resolves the command with null, a failure
    // rejects it with its text.
    reveal_done_[0](c.outcome);
    auto calls = page_.take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id == 1, c.resolved);
    EXPECT_EQ(calls[0].value, c.value);
    EXPECT_EQ(revealed_.back(), std::vector<std::string>{c.path});
  }
}

// The sequence has two steps. Asking for an exit or a restart only tells the loop to quit with a
// code; finish, called with the code the loop ended with, starts the new copy if one was asked for
// and returns the process's exit code.
TEST(ExitSequence, RestartsWithTheSameArgumentsAndEndsWithZero) {
  struct Run {
    const char* what;
    bool restart;
    int loop_code;
    bool exe_found;
    bool launch_works;
    int exit_code;
    // True when a start was attempted, even if it failed: the copy that cannot start still counts,
    // and the process ends with 0 all the same.
    bool launched;
  };
  const Run runs[] = {
      {"window closed", false, 0, true, true, 0, false},
      {"exit with 3", false, 3, true, true, 3, false},
      {"restart", true, services::kRestartExitCode, true, true, 0, true},
      {"restart, copy cannot start", true, services::kRestartExitCode, true, false, 0, true},
      {"restart, executable gone", true, services::kRestartExitCode, false, true, 0, false},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    std::vector<int> quits;
    std::vector<std::pair<std::string, std::vector<std::string>>> launches;
    // The three functions stand for quitting the loop, finding the executable and starting a
    // program. They capture by reference, so quits and launches can be inspected between the
    // steps.
    services::ExitSequence sequence(
        {[&](int code) { quits.push_back(code); },
         [&]() -> Result<std::string> {
           if (!r.exe_found) return fail("executable not found");
           return std::string("/opt/kinlume/kinlume");
         },
         [&](const std::string& program, const std::vector<std::string>& args) -> Result<void> {
           launches.emplace_back(program, args);
           if (!r.launch_works) return fail("cannot start");
           return {};
         }},
        {"./kinlume", "--a b", "", "'quoted'"});
    if (r.restart) {
      sequence.restart();
      EXPECT_TRUE(sequence.restart_requested());
      // The code is written out as a number, the largest a 32-bit int holds, so a different
      // restart code would fail here.
      EXPECT_EQ(quits, std::vector<int>{2147483647});
    } else {
      sequence.exit(r.loop_code);
      EXPECT_EQ(quits, std::vector<int>{r.loop_code});
    }
    EXPECT_TRUE(launches.empty()) << "nothing starts before the loop has ended";
    // An ordinary code passes through, so 3 stays 3, while a restart ends with 0 and not with the
    // loop's code.
    EXPECT_EQ(sequence.finish(r.loop_code), r.exit_code);
    if (r.launched) {
      // Stops the test here on a wrong count, because the lines below index the first launch.
      ASSERT_EQ(launches.size(), 1u);
      EXPECT_EQ(launches[0].first, "/opt/kinlume/kinlume");
      // The program name ./kinlume is left off and the path that was looked up is started instead.
      // The others stay separate entries: "--a b" is not split, the empty one is kept and the
      // quotes are untouched.
      EXPECT_EQ(launches[0].second, (std::vector<std::string>{"--a b", "", "'quoted'"}));
    } else {
      EXPECT_TRUE(launches.empty());
    }
  }
}

}  // namespace
}  // namespace kinlume::bridge
