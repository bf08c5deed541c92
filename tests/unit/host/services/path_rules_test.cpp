// The path rules of both systems, each as one table, run on every build: the Windows rules
// on Linux too, and the POSIX rules under Wine.
#include "host/services/path_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kinlume::services {
namespace {

// One row of a table. The call is stored as a function instead of a finished result, so it runs
// inside the loop of run, while the trace of its own row is active.
struct Case {
  std::string operation;  // shown when the case fails
  // Returns text for each operation, so that one row type fits them all; the yes or no of
  // is_absolute goes through absolute first.
  std::function<std::string()> actual;
  std::string expected;
};

// Runs the rows in order. A mismatch is recorded with EXPECT and the loop goes on, so one run
// reports each failing row and not just the first.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace lasts until the end of this pass of the loop, so a failure below carries the name
    // of its row and of no other.
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.actual(), c.expected);
  }
}

std::string absolute(bool value) { return value ? "absolute" : "relative"; }

// Under these rules only a slash separates parts; a backslash or a drive such as C: is an ordinary
// piece of a name. That is why resolving C:\x from /home/p gives /home/p/C:\x, and why C:\a\b is
// its own basename with the dirname ".".
TEST(PathRules, Posix) {
  // A constexpr reference can be named in a lambda without being captured, which lets most rows
  // use empty brackets. The working folder below is an ordinary local, so the rows that resolve
  // capture by reference.
  constexpr const PathRules& p = kPosixPathRules;
  // Handed to resolve as an argument, so the expected texts do not depend on the folder the test
  // is started in. The rows refer to this local by reference, which holds because run calls them
  // before the test returns.
  const std::string cwd = "/home/p";
  // In the first row "." is dropped, ".." takes b away, the doubled slash becomes one and the
  // closing slash stays, giving /a/c/d/. Resolve drops a closing slash instead: y/ after /etc ends
  // as /etc/y. A ".." above the root disappears, while a relative path keeps it, so ../../x/..
  // becomes ../.. here. Join only strings parts together, so a and /b give a/b, whereas resolve
  // starts afresh at the last absolute part.
  run({
      {"normalize /a/./b/../c//d/", [] { return p.normalize("/a/./b/../c//d/"); }, "/a/c/d/"},
      {"normalize ../../x/..", [] { return p.normalize("../../x/.."); }, "../.."},
      {"normalize /../../etc", [] { return p.normalize("/../../etc"); }, "/etc"},
      {"normalize empty", [] { return p.normalize(""); }, "."},
      {"normalize a/..", [] { return p.normalize("a/.."); }, "."},
      {"normalize keeps backslashes", [] { return p.normalize("a\\b/../c"); }, "c"},
      {"normalize a\\b", [] { return p.normalize("a\\b"); }, "a\\b"},
      {"join", [] { return p.join({"/home", "p", "../q", "", "f.txt"}); }, "/home/q/f.txt"},
      {"join nothing", [] { return p.join({}); }, "."},
      {"join a /b", [] { return p.join({"a", "/b"}); }, "a/b"},
      {"resolve from the last absolute part",
       [&] { return p.resolve({"/srv", "x", "/etc", "y/"}, cwd); }, "/etc/y"},
      {"resolve the root", [&] { return p.resolve({"/"}, cwd); }, "/"},
      {"resolve a relative part", [&] { return p.resolve({"rel", "a/.."}, cwd); }, "/home/p/rel"},
      {"resolve nothing", [&] { return p.resolve({}, cwd); }, "/home/p"},
      {"resolve a drive is a name", [&] { return p.resolve({"C:\\x"}, cwd); }, "/home/p/C:\\x"},
      {"dirname of a file", [] { return p.dirname("/a/b/c.txt"); }, "/a/b"},
      {"dirname of a folder", [] { return p.dirname("/a/b/"); }, "/a"},
      {"dirname below the root", [] { return p.dirname("/a"); }, "/"},
      {"dirname of a bare name", [] { return p.dirname("file"); }, "."},
      {"dirname of the root", [] { return p.dirname("/"); }, "/"},
      {"dirname of a backslash path", [] { return p.dirname("C:\\a\\b"); }, "."},
      {"basename", [] { return p.basename("/a/b/c.txt", ""); }, "c.txt"},
      {"basename less its extension", [] { return p.basename("/a/b/c.txt", ".txt"); }, "c"},
      {"basename that is the extension", [] { return p.basename("/a/b/.txt", ".txt"); }, ".txt"},
      {"basename of a folder", [] { return p.basename("/a/b/", ""); }, "b"},
      {"basename of the root", [] { return p.basename("/", ""); }, ""},
      {"basename of a backslash path", [] { return p.basename("C:\\a\\b", ""); }, "C:\\a\\b"},
      {"extname", [] { return p.extname("/a/b.tar.gz"); }, ".gz"},
      {"extname of a hidden file", [] { return p.extname("/a/.bashrc"); }, ""},
      {"extname in a folder only", [] { return p.extname("/a.b/c"); }, ""},
      {"is_absolute /a", [] { return absolute(p.is_absolute("/a")); }, "absolute"},
      {"is_absolute a/b", [] { return absolute(p.is_absolute("a/b")); }, "relative"},
      {"is_absolute empty", [] { return absolute(p.is_absolute("")); }, "relative"},
      {"is_absolute C:\\a", [] { return absolute(p.is_absolute("C:\\a")); }, "relative"},
      {"is_absolute \\a", [] { return absolute(p.is_absolute("\\a")); }, "relative"},
  });
}

TEST(PathRules, Windows) {
  constexpr const PathRules& w = kWindowsPathRules;
  // The drive matters as much as the folder: a part such as c:e continues from here because the
  // drives match regardless of case, and gives c:\work\app\e with the letter as it was written.
  // D:e names another drive, so it starts at that drive's root and gives D:\e.
  const std::string cwd = "C:\\work\\app";
  // With D:\x and then C:y the last drive wins: D:\x is passed over and y lands in the working
  // folder of C:. Join must not invent a share, so /, /server and share give \server\share with a
  // single leading backslash, while a first part that already begins with two keeps them. A path
  // counts as absolute once a separator follows the drive or starts the text, so \a is absolute
  // but C:a is not. The extension given to basename is compared with case, so B.TXT keeps its
  // .txt.
  run({
      {"normalize", [] { return w.normalize("C:\\a\\.\\b\\..\\c\\\\d\\"); }, "C:\\a\\c\\d\\"},
      {"normalize slashes", [] { return w.normalize("C:/a/b/../c"); }, "C:\\a\\c"},
      {"normalize above a drive's folder", [] { return w.normalize("c:..\\..\\x"); },
       "c:..\\..\\x"},
      {"normalize above a drive's root", [] { return w.normalize("C:\\..\\..\\Windows"); },
       "C:\\Windows"},
      {"normalize above a share", [] { return w.normalize("\\\\server\\share\\a\\..\\.."); },
       "\\\\server\\share\\"},
      {"normalize a share alone", [] { return w.normalize("//server/share"); },
       "\\\\server\\share\\"},
      {"normalize on the current drive", [] { return w.normalize("\\a\\..\\b"); }, "\\b"},
      {"normalize empty", [] { return w.normalize(""); }, "."},
      {"normalize a\\..", [] { return w.normalize("a\\.."); }, "."},
      {"normalize a drive alone", [] { return w.normalize("C:"); }, "C:."},
      {"normalize a drive's root", [] { return w.normalize("C:\\"); }, "C:\\"},
      {"normalize /", [] { return w.normalize("/"); }, "\\"},
      {"normalize mixed separators", [] { return w.normalize("a/b\\c/"); }, "a\\b\\c\\"},
      {"normalize ..\\..\\x\\..", [] { return w.normalize("..\\..\\x\\.."); }, "..\\.."},
      {"join", [] { return w.join({"C:\\Users", "p", "..\\q", "", "f.txt"}); },
       "C:\\Users\\q\\f.txt"},
      {"join nothing", [] { return w.join({}); }, "."},
      {"join a /b", [] { return w.join({"a", "/b"}); }, "a\\b"},
      {"join makes no share", [] { return w.join({"/", "/server", "share"}); },
       "\\server\\share"},
      {"join keeps a share", [] { return w.join({"\\\\server", "share", "a"}); },
       "\\\\server\\share\\a"},
      {"join a drive", [] { return w.join({"C:", "a"}); }, "C:\\a"},
      {"resolve from the working folder", [&] { return w.resolve({"x", "y\\"}, cwd); },
       "C:\\work\\app\\x\\y"},
      {"resolve from the current drive's root", [&] { return w.resolve({"\\a", "b"}, cwd); },
       "C:\\a\\b"},
      {"resolve on another drive", [&] { return w.resolve({"D:\\d", "e"}, cwd); }, "D:\\d\\e"},
      {"resolve relative to another drive", [&] { return w.resolve({"D:e"}, cwd); }, "D:\\e"},
      {"resolve relative to the working drive", [&] { return w.resolve({"c:e"}, cwd); },
       "c:\\work\\app\\e"},
      {"resolve on a share", [&] { return w.resolve({"\\\\srv\\share\\a", "..\\b"}, cwd); },
       "\\\\srv\\share\\b"},
      {"resolve from the last drive", [&] { return w.resolve({"C:\\a", "D:\\b", "c"}, cwd); },
       "D:\\b\\c"},
      {"resolve past another drive", [&] { return w.resolve({"D:\\x", "C:y"}, cwd); },
       "C:\\work\\app\\y"},
      {"resolve nothing", [&] { return w.resolve({}, cwd); }, "C:\\work\\app"},
      {"resolve a root", [&] { return w.resolve({"C:\\"}, cwd); }, "C:\\"},
      {"dirname of a file", [] { return w.dirname("C:\\a\\b\\c.txt"); }, "C:\\a\\b"},
      {"dirname of a folder", [] { return w.dirname("C:\\a\\b\\"); }, "C:\\a"},
      {"dirname below a root", [] { return w.dirname("C:\\a"); }, "C:\\"},
      {"dirname of a root", [] { return w.dirname("C:\\"); }, "C:\\"},
      {"dirname on a drive's folder", [] { return w.dirname("C:a\\b"); }, "C:a"},
      {"dirname of a drive's name", [] { return w.dirname("C:a"); }, "C:"},
      {"dirname on a share", [] { return w.dirname("\\\\srv\\share\\dir\\f"); },
       "\\\\srv\\share\\dir"},
      {"dirname below a share", [] { return w.dirname("\\\\srv\\share\\f"); },
       "\\\\srv\\share\\"},
      {"dirname of a share", [] { return w.dirname("\\\\srv\\share"); }, "\\\\srv\\share"},
      {"dirname with a slash", [] { return w.dirname("a/b"); }, "a"},
      {"dirname of a bare name", [] { return w.dirname("file"); }, "."},
      {"dirname of /a", [] { return w.dirname("/a"); }, "/"},
      {"dirname of \\", [] { return w.dirname("\\"); }, "\\"},
      {"basename", [] { return w.basename("C:\\a\\b\\c.txt", ""); }, "c.txt"},
      {"basename less its extension", [] { return w.basename("C:\\a\\b\\c.txt", ".txt"); }, "c"},
      {"basename that is the extension", [] { return w.basename("C:\\a\\.txt", ".txt"); },
       ".txt"},
      {"basename of a folder", [] { return w.basename("C:\\a\\b\\", ""); }, "b"},
      {"basename of a root", [] { return w.basename("C:\\", ""); }, ""},
      {"basename on a drive", [] { return w.basename("C:file.txt", ""); }, "file.txt"},
      {"basename with both separators", [] { return w.basename("a/b\\c", ""); }, "c"},
      {"basename of a share", [] { return w.basename("\\\\srv\\share", ""); }, "share"},
      {"basename's extension is exact", [] { return w.basename("C:\\a\\B.TXT", ".txt"); },
       "B.TXT"},
      {"extname", [] { return w.extname("C:\\a\\b.tar.gz"); }, ".gz"},
      {"extname of a hidden file", [] { return w.extname("C:\\a\\.bashrc"); }, ""},
      {"extname in a folder only", [] { return w.extname("C:\\a.b\\c"); }, ""},
      {"extname after a drive", [] { return w.extname("C:.txt"); }, ""},
      {"extname with both separators", [] { return w.extname("a/b.c\\d.e"); }, ".e"},
      {"is_absolute C:\\a", [] { return absolute(w.is_absolute("C:\\a")); }, "absolute"},
      {"is_absolute C:/a", [] { return absolute(w.is_absolute("C:/a")); }, "absolute"},
      {"is_absolute C:a", [] { return absolute(w.is_absolute("C:a")); }, "relative"},
      {"is_absolute C:", [] { return absolute(w.is_absolute("C:")); }, "relative"},
      {"is_absolute \\a", [] { return absolute(w.is_absolute("\\a")); }, "absolute"},
      {"is_absolute /a", [] { return absolute(w.is_absolute("/a")); }, "absolute"},
      {"is_absolute a share", [] { return absolute(w.is_absolute("\\\\srv\\share")); },
       "absolute"},
      {"is_absolute a\\b", [] { return absolute(w.is_absolute("a\\b")); }, "relative"},
      {"is_absolute empty", [] { return absolute(w.is_absolute("")); }, "relative"},
  });
}

}  // namespace
}  // namespace kinlume::services
