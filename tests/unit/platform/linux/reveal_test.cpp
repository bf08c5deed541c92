// Reveal without a file manager service opens the item's folder, and only a folder, with
// the desktop's handler of folders: a path made to look like a folder ("notes.txt/") is
// never opened with the handler of its own type. The desktop here is a stand-in: no
// session bus, and one handler for folders and text files that logs what it was given.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::platform {
namespace {

namespace fs = std::filesystem;
using update::testing::read_text;
using update::testing::TempDir;

// Runs the main loop until the reveal has answered.
Result<void> reveal_and_wait(const std::string& path) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::optional<Result<void>> outcome;
  reveal_in_file_manager({path}, [&](Result<void> done) {
    outcome = std::move(done);
    g_main_loop_quit(loop);
  });
  if (!outcome) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return std::move(*outcome);
}

TEST(Reveal, TheFallbackOpensOnlyFoldersWithTheFolderHandler) {
  TempDir dir;
  const fs::path log = dir.path() / "opened";
  const fs::path apps = dir.path() / "share/applications";
  fs::create_directories(apps);
  fs::create_directories(dir.path() / "config");
  fs::create_directories(dir.path() / "none");
  const fs::path handler = dir.path() / "handler";
  std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(handler, fs::perms::owner_all);
  std::ofstream(apps / "kinlume-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Handler\nExec=" << handler.string() << " %u\n"
      << "MimeType=inode/directory;text/plain;\n";
  std::ofstream(dir.path() / "config/mimeapps.list")
      << "[Default Applications]\ninode/directory=kinlume-test-handler.desktop\n"
      << "text/plain=kinlume-test-handler.desktop\n";
  // Set before anything in this test program asks GIO for applications.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (dir.path() / "none").c_str(), 1);

  const fs::path folder = dir.path() / "folder";
  fs::create_directories(folder);
  const fs::path notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "private\n";
  fs::create_symlink(notes, dir.path() / "link-to-notes");

  struct Case {
    std::string path;
    std::string outcome;  // "ok", or the error text
  };
  const std::string notes_uri = "file://" + notes.string();
  const std::vector<Case> cases = {
      // The item's parent is itself a file, or a link to one: never opened.
      {notes.string() + "/", "not a folder: " + notes_uri},
      {(dir.path() / "link-to-notes/").string(), "not a folder: file://" + (dir.path() / "link-to-notes").string()},
      {(notes / "x").string(), "not a folder: " + notes_uri},
      // An item in a real folder: the folder handler gets the folder.
      {(folder / "item.msi").string(), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = reveal_and_wait(c.path);
    EXPECT_EQ(result.ok() ? "ok" : result.error(), c.outcome);
  }
  // The handler runs detached: wait for the one folder it was given (bounded).
  for (int i = 0; i < 200 && read_text(log).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing else may follow
  // GIO hands a handler of %u a local file as its path.
  EXPECT_EQ(read_text(log), folder.string() + "\n");
}

}  // namespace
}  // namespace kinlume::platform
