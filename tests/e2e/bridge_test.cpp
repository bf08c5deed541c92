// Commands sent from the real page in the real window.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host_process.hpp"

namespace kinlume::e2e {
namespace {

// The settled outcome of an invoke as {ok, value}.
json invoke(HostProcess& host, const std::string& command, const std::string& args = "{}") {
  return host.eval("try { return {ok: true, value: await window.__HOST_BRIDGE__.invoke('" +
                   command + "', " + args + ")}; } catch (e) { return {ok: false, value: e}; }");
}

TEST(Bridge, AnswersGrantedAndRefusedCommands) {
  TempDir data;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  EXPECT_EQ(invoke(host, "plugin:app|version"), (json{{"ok", true}, {"value", "0.1.0"}}));
  EXPECT_EQ(invoke(host, "plugin:app|identifier"),
            (json{{"ok", true}, {"value", "com.marrowfen.parent"}}));
  EXPECT_EQ(invoke(host, "plugin:tray|set_title"),
            (json{{"ok", false}, {"value", "plugin tray not found"}}));
  EXPECT_EQ(invoke(host, "plugin:opener|open_path", "{path: '/etc'}"),
            (json{{"ok", false}, {"value", "Command plugin:opener|open_path not allowed by ACL"}}));
  EXPECT_EQ(invoke(host, "plugin:resources|close", "{rid: 999}"),
            (json{{"ok", false}, {"value", "The resource id 999 is invalid."}}));
  EXPECT_EQ(invoke(host, "plugin:window|title"), (json{{"ok", true}, {"value", "Kinlume"}}));
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// Channel messages above the size that travels in a batch are held by the host and fetched
// by the page; small and large ones still reach the handler once each, in sending order.
// The stand-in service of the benchmark hooks streams them.
TEST(Bridge, DeliversLargeChannelMessagesThroughTheFollowUpRequestInOrder) {
  TempDir data;
  HostProcess host({.data_home = data.path(), .env = {{"KINLUME_TEST_BENCH", "1"}}});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  const json got = host.eval(R"(
    const b = window.__HOST_BRIDGE__;
    const seen = [];
    let done;
    const all = new Promise((resolve) => { done = resolve; });
    const channel = b.createChannel((m) => { seen.push([m.i, m.data.length]); if (seen.length === 6) done(); });
    await b.invoke('plugin:image|from_bytes', {onEvent: channel, count: 6, largeEvery: 3, largeBytes: 2 << 20});
    await all;
    return seen;)");
  EXPECT_EQ(got, json::parse("[[0,8],[1,8],[2,2097152],[3,8],[4,8],[5,2097152]]"));
}

TEST(Bridge, ExitEndsWithTheGivenCode) {
  TempDir data;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  // Sent after the driver has its answer: the process may end before it could reply.
  host.eval_ending(
      "setTimeout(() => window.__HOST_BRIDGE__.invoke('plugin:process|exit', {code: 3}), 50); "
      "return true;");
  EXPECT_EQ(host.wait_exit(), 3);
}

TEST(Bridge, RestartStartsANewCopyWithTheSameArguments) {
  TempDir data;
  HostProcess host({.data_home = data.path(), .args = {"--first", "two words"}});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();
  host.eval_ending(
      "setTimeout(() => window.__HOST_BRIDGE__.invoke('plugin:process|restart'), 50); return "
      "true;");
  EXPECT_EQ(host.wait_exit(), 0);
  // Find the new process: same executable and arguments, started after the old one.
  std::vector<pid_t> found;
  for (int attempt = 0; attempt < 100 && found.empty(); ++attempt) {
    found = processes_with_command_line({KINLUME_TEST_HOST, "--first", "two words"});
    if (found.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(found.size(), 1u) << "one restarted process with the same arguments";
  ::kill(found[0], SIGKILL);
}

// An update replaces the executable's file while the program runs; the restart that
// follows must start the new file from the path the program was started from (the
// running executable's own path now names the deleted old file).
TEST(Bridge, RestartAfterTheFileWasReplacedStartsTheNewFile) {
  namespace fs = std::filesystem;
  TempDir data, folder;
  const std::string program = folder.path() + "/kinlume";
  fs::copy_file(KINLUME_TEST_HOST, program);
  HostProcess host({.executable = program, .data_home = data.path(), .args = {"--after", "a b"}});
  ASSERT_TRUE(host.wait_for(kBridgeReady)) << host.stderr_text();

  // The new version: a script that writes down how it was started. It takes the old
  // file's name the way an installer does, by renaming over it.
  const std::string started = folder.path() + "/started.txt";
  const std::string next = folder.path() + "/kinlume.new";
  std::ofstream(next) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << started << ".part'\n"
                      << "mv '" << started << ".part' '" << started << "'\n";
  fs::permissions(next, fs::perms::owner_all);
  fs::rename(next, program);

  host.eval_ending(
      "setTimeout(() => window.__HOST_BRIDGE__.invoke('plugin:process|restart'), 50); return "
      "true;");
  EXPECT_EQ(host.wait_exit(), 0);
  for (int attempt = 0; attempt < 200 && !fs::exists(started); ++attempt) {
    std::this_thread::sleep_for(50ms);
  }
  std::ifstream in(started);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, program + "\n--after\na b\n");
}

}  // namespace
}  // namespace kinlume::e2e
