// The window opens with the embedded page, keeps what the page saved, and ends with the
// right exit codes.
#include <gtest/gtest.h>

#include "host_process.hpp"

namespace kinlume::e2e {
namespace {

const std::string kMounted = "document.querySelector('#root') && document.querySelector('#root').children.length > 0";

TEST(Foundation, PageMountsAndLocalStorageSurvivesRestart) {
  TempDir data;
  {
    HostProcess host({.data_home = data.path()});
    ASSERT_TRUE(host.wait_for(kMounted)) << host.stderr_text();
    EXPECT_EQ(host.eval("return location.origin + location.pathname;"), "kinlume://localhost/index.html");
    EXPECT_EQ(host.eval("return document.title;"), "Kinlume");
    EXPECT_EQ(host.eval("return [innerWidth, innerHeight];"), json::array({1180, 820}));
    host.eval("localStorage.setItem('e2e-probe', 'kept across restarts'); return true;");
    host.screenshot(std::string(KINLUME_BUILD_DIR) + "/e2e-screenshots/foundation.png");
    host.close_window();
    EXPECT_EQ(host.wait_exit(), 0);
  }
  HostProcess again({.data_home = data.path()});
  ASSERT_TRUE(again.wait_for(kMounted));
  EXPECT_EQ(again.eval("return localStorage.getItem('e2e-probe');"), "kept across restarts");
  again.close_window();
  EXPECT_EQ(again.wait_exit(), 0);
}

// A session saved in the last moment before an end must be there at the next start. Each
// run reads what the previous one wrote, writes its own value and ends at once, by each
// of two ways of ending in turn, so a write the web engine had not yet made durable shows up.
TEST(Foundation, AWriteMadeJustBeforeTheEndSurvivesIt) {
  TempDir data;
  std::string expected;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    HostProcess host({.data_home = data.path()});
    ASSERT_TRUE(host.wait_for(kMounted)) << host.stderr_text();
    const json before = host.eval("return localStorage.getItem('e2e-last');");
    if (run > 0) {
      EXPECT_EQ(before, expected);
    }
    expected = "run " + std::to_string(run);
    const std::string write = "localStorage.setItem('e2e-last', '" + expected + "');";
    if (run % 2 == 0) {  // the window closed right after the write
      host.eval(write + " return true;");
      host.close_window();
    } else {  // the page asks to end in the same turn as the write
      host.eval_ending(write + " window.__HOST_BRIDGE__.invoke('plugin:process|exit', {code: 0}); return true;");
    }
    EXPECT_EQ(host.wait_exit(), 0) << host.stderr_text();
  }
  HostProcess last({.data_home = data.path()});
  ASSERT_TRUE(last.wait_for(kMounted));
  EXPECT_EQ(last.eval("return localStorage.getItem('e2e-last');"), expected);
  last.close_window();
  EXPECT_EQ(last.wait_exit(), 0);
}

TEST(Foundation, NoDisplayIsFatalWithOneLine) {
  TempDir data;
  HostProcess host({.executable = KINLUME_RELEASE_HOST, .data_home = data.path(), .with_display = false,
                    .with_driver = false});
  EXPECT_EQ(host.wait_exit(), 101);
  const std::string& err = host.stderr_text();
  EXPECT_EQ(err.rfind("error while running Kinlume parent app: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(Foundation, DataFolderIsPrivate) {
  TempDir data;
  HostProcess host({.data_home = data.path()});
  ASSERT_TRUE(host.wait_for(kMounted));
  auto perms = std::filesystem::status(data.path() + "/com.marrowfen.parent").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace kinlume::e2e

namespace kinlume::e2e {
namespace {

TEST(Foundation, AnUpdaterSectionThatCannotBeReadStopsStartUp) {
  TempDir data;
  const std::string section =
      R"({"endpoints":["http://updates.example/api/{{target}}"],"pubkey":"x","windows":{"installMode":"passive"}})";
  HostProcess host({.data_home = data.path(),
                    .env = {{"KINLUME_TEST_UPDATER_SECTION", section}},
                    .with_driver = false});
  EXPECT_EQ(host.wait_exit(), 101);
  EXPECT_EQ(host.stderr_text(),
            "Failed to setup app: error encountered during setup hook: failed to initialize plugin "
            "`updater`: The configured updater endpoint must use a secure protocol like `https`.\n");
}

}  // namespace
}  // namespace kinlume::e2e
