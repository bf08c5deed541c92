/*
 * Compares strings only and starts no program: the parameter lines for NSIS and MSI installers,
 * the escaping of single arguments and the choice of the msiexec path. In the first test each
 * table row computes its actual value while the table is built, and the loop merely compares it
 * with the expected text. The second test takes command lines apart with
 * split_windows_command_line. It then ties both sides together by splitting what
 * escape_nsis_argument wrote, which must come back as one unchanged argument.
 */
#include "update/install/install_params.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.hpp"

namespace kinlume::update {
namespace {

using platform::split_windows_command_line;

const std::string Q = "\"";

TEST(InstallParams, ModesArgumentsAndPrograms) {
  using M = InstallMode;
  const std::vector<std::string> none;
  // Installer arguments are put into the line without escaping. They come last for NSIS, after the
  // relaunch arguments, but for MSI they stand before the AUTOLAUNCHAPP property.
  const std::vector<std::string> extra = {"/D=C:\\x", "/LOG"};
  const std::string msi = "C:\\Temp\\Kinlume-0.2.0-updater-q7Xb2K\\Kinlume-0.2.0-installer.msi";
  struct Case {
    std::string name;
    std::string actual;
    std::string expected;
  };
  // The space and the slash each force quotes, --mode=x needs none, and the empty argument has to
  // be written as a pair of quotes or it would vanish from the line.
  const std::vector<std::string> mixed = {"a b", "/x", "--mode=x", ""};
  // Lies on another drive than the SYSTEMROOT values below, so the expected path shows which of
  // the two was used.
  const std::optional<std::string> kSystem = "D:\\Win\\System32";
  // MSI arguments sit inside the quoted LAUNCHAPPARGS value, so an enclosing quote is written
  // twice and a quote within the argument four times: a"b becomes ""a""""b"". For an option with a
  // dash, the part up to the first = stays outside, as in --x=""a b"". NSIS puts a backslash
  // before a quote and doubles the backslashes right before it, so two backslashes and a quote
  // become five backslashes and a quote. Other backslashes stay as they are, unless the closing
  // quote follows them.
  const std::vector<Case> cases = {
      {"nsis passive", nsis_parameters(M::Passive, none, none), "/P /R /UPDATE /ARGS"},
      {"nsis quiet", nsis_parameters(M::Quiet, none, none), "/S /R /UPDATE /ARGS"},
      {"nsis basicUi", nsis_parameters(M::BasicUi, none, none), "/UPDATE /ARGS"},
      {"nsis with arguments and installerArgs", nsis_parameters(M::Passive, mixed, extra),
       "/P /R /UPDATE /ARGS \"a b\" \"/x\" --mode=x \"\" /D=C:\\x /LOG"},
      {"msi passive", msi_parameters(M::Passive, msi, none, none),
       "/i " + Q + msi + Q + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"msi quiet", msi_parameters(M::Quiet, "x.msi", none, none),
       "/i \"x.msi\" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"msi basicUi with arguments and installerArgs",
       msi_parameters(M::BasicUi, "x.msi", std::vector<std::string>{"--x=a b", "abc"}, extra),
       "/i \"x.msi\" /qb+ /promptrestart /D=C:\\x /LOG AUTOLAUNCHAPP=True "
       "LAUNCHAPPARGS=\"--x=\"\"a b\"\" abc\""},
      // NSIS escaping
      {"nsis space", escape_nsis_argument("a b"), "\"a b\""},
      {"nsis tab", escape_nsis_argument("a\tb"), "\"a\tb\""},
      {"nsis slash", escape_nsis_argument("/x"), "\"/x\""},
      {"nsis plain", escape_nsis_argument("--mode=x"), "--mode=x"},
      {"nsis empty", escape_nsis_argument(""), "\"\""},
      {"nsis quote", escape_nsis_argument("a\"b"), "a\\\"b"},
      {"nsis backslashes before quote", escape_nsis_argument("a\\\\\"b"), "a\\\\\\\\\\\"b"},
      {"nsis lone backslashes stay", escape_nsis_argument("C:\\dir\\"), "C:\\dir\\"},
      {"nsis enclosed trailing backslashes", escape_nsis_argument("C:\\my dir\\\\"),
       "\"C:\\my dir\\\\\\\\\""},
      {"nsis enclosed quote", escape_nsis_argument("say \"hi\""), "\"say \\\"hi\\\"\""},
      // MSI escaping
      {"msi option with space", escape_msi_argument("--x=a b"), "--x=\"\"a b\"\""},
      {"msi space", escape_msi_argument("a b"), "\"\"a b\"\""},
      {"msi empty", escape_msi_argument(""), "\"\"\"\""},
      {"msi plain", escape_msi_argument("abc"), "abc"},
      {"msi tab is not a space", escape_msi_argument("a\tb"), "a\tb"},
      {"msi option without space", escape_msi_argument("--x=ab"), "--x=ab"},
      {"msi quote", escape_msi_argument("a\"b"), "\"\"a\"\"\"\"b\"\""},
      {"msi option with quote, first =", escape_msi_argument("-k=\"v=w\""),
       "-k=\"\"\"\"\"\"v=w\"\"\"\"\"\""},
      {"msi dash without =", escape_msi_argument("-a b"), "\"\"-a b\"\""},
      // msiexec program
      // msiexec program: SYSTEMROOT when it names a place on its own, else the system
      // folder, and the search path only without either.
      {"systemroot set", msiexec_program(std::string("C:\\Windows"), kSystem),
       "C:\\Windows\\System32\\msiexec.exe"},
      {"systemroot on a share", msiexec_program(std::string("\\\\srv\\win"), kSystem),
       "\\\\srv\\win\\System32\\msiexec.exe"},
      {"systemroot unset", msiexec_program(std::nullopt, kSystem),
       "D:\\Win\\System32\\msiexec.exe"},
      {"systemroot empty", msiexec_program(std::string(), kSystem),
       "D:\\Win\\System32\\msiexec.exe"},
      {"systemroot relative", msiexec_program(std::string("Windows"), kSystem),
       "D:\\Win\\System32\\msiexec.exe"},
      {"systemroot on the current drive", msiexec_program(std::string("\\Windows"), kSystem),
       "D:\\Win\\System32\\msiexec.exe"},
      {"systemroot drive-relative", msiexec_program(std::string("C:Windows"), kSystem),
       "D:\\Win\\System32\\msiexec.exe"},
      {"no system folder either", msiexec_program(std::string(), std::nullopt), "msiexec.exe"},
      {"system folder relative", msiexec_program(std::nullopt, std::string("System32")),
       "msiexec.exe"},
  };
  // EXPECT and not ASSERT, so that one wrong string does not hide the rows after it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

TEST(WindowsCommandLine, SplitsLikeTheCRuntimeAndUndoesNsisEscaping) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  // Backslashes matter only before a quote: each pair there gives one backslash, and an odd one
  // left over makes the quote literal. So a\\"b c" is the single argument a\b c, while a\\b keeps
  // both. An empty line has no arguments, but a bare pair of quotes is one empty argument.
  const std::vector<Case> cases = {
      {"/P /R /UPDATE /ARGS", {"/P", "/R", "/UPDATE", "/ARGS"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"", {}},
      {"\"\"", {""}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"/i \"C:\\x y\\s.msi\" /passive", {"/i", "C:\\x y\\s.msi", "/passive"}},
      {"\"unterminated arg", {"unterminated arg"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_windows_command_line(c.line), c.args) << c.line;
  }
  // Whatever the NSIS rule writes, a C-runtime program reads back unchanged.
  const std::vector<std::string> originals = {
      "a b", "/x", "--mode=x", "", "a\"b", "C:\\my dir\\", "x\\\\\"y z\\", "\"", "\\", "\t"};
  for (const auto& original : originals) {
    auto split = split_windows_command_line("/UPDATE " + escape_nsis_argument(original));
    // Two parts mean that the original was neither split at its spaces nor lost when empty. This
    // must hold before split[1] is read.
    ASSERT_EQ(split.size(), 2u) << original;
    EXPECT_EQ(split[1], original);
  }
}

}  // namespace
}  // namespace kinlume::update
