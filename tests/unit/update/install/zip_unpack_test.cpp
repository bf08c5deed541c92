/*
 * Builds small archives in memory, unpacks each into a temporary folder and checks either the
 * files or the exact refusal. The first test follows the whole path: unpack_zip judges the names,
 * links and sizes, then find_unpacked_installer looks for an installer at the top level of the
 * folder. The second test goes through file names that Windows treats specially, and the third
 * covers data that is no longer a complete archive. A refusal has to leave the folder empty, even
 * when acceptable entries come before the bad one.
 */
#include "update/install/zip_unpack.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_file;
using testing::TempDir;
using testing::ZipEntry;

TEST(ZipUnpack, TopLevelInstallerIsFoundAndUnsafeEntriesAreRefused) {
  const std::string kNotFound = "binary for the current target not found in the archive";
  struct Case {
    std::string name;
    // An entry is a name, its content and two optional flags, directory and symbolic link. For a
    // link the content is the target.
    std::vector<ZipEntry> entries;
    std::string unpack_error;  // empty: unpacks
    std::string found;         // file name found, or empty
    std::string find_error;    // when nothing is found
    bool nothing_written;      // a refused archive leaves the folder empty
    // Keeps the default limits unless a case names one. A designated initialiser such as {.entries
    // = 2} changes that field and leaves the others at their defaults.
    ZipLimits limits = {};
  };
  // 2 << 20 is 2097152 bytes, which packs far beyond the 100 to 1 named in the refusal. The first
  // 64 KiB of the same zeros must still unpack, so the ratio alone does not condemn a small entry.
  const std::string zeros(2 << 20, '\0');  // deflates about a thousandfold
  // Several refused archives start with a good setup.exe, so an unpacker that checked each entry
  // just before writing it would leave that file behind and fail. Backslashes count as separators
  // too: a\..\..\b.exe climbs out just like a/../../b.exe, and they are printed as \x5C in the
  // error. In the size case each entry has 600 bytes and fits under 1000 alone; only the sum of
  // 1200 is too much. The search accepts only lower-case .exe and .msi files, and neither folders
  // nor anything inside them.
  const std::vector<Case> cases = {
      {"msi beside a readme",
       {{"setup.msi", "MSI!"}, {"readme.txt", "hello"}},
       "",
       "setup.msi",
       "",
       false},
      {"exe in the archive", {{"Kinlume setup.exe", "MZ.."}}, "", "Kinlume setup.exe", "", false},
      {"installer only inside a folder",
       {{"bin/", "", true}, {"bin/setup.exe", "MZ"}, {"readme.txt", "x"}},
       "",
       "",
       kNotFound,
       false},
      {"upper-case extension does not count",
       {{"SETUP.EXE", "MZ"}, {"setup.msix", "x"}},
       "",
       "",
       kNotFound,
       false},
      {"folder named like an installer",
       {{"setup.exe/", "", true}, {"setup.exe/a", "x"}},
       "",
       "",
       kNotFound,
       false},
      {"empty archive", {}, "", "", kNotFound, false},
      {"climbing entry",
       {{"setup.exe", "MZ"}, {"../escape.exe", "MZ"}},
       "refusing to unpack the archive entry \"../escape.exe\": path climbs out with \"..\"",
       "",
       "",
       true},
      {"climbing inside a path",
       {{"a/../../b.exe", "MZ"}},
       "refusing to unpack the archive entry \"a/../../b.exe\": path climbs out with \"..\"",
       "",
       "",
       true},
      {"climbing with backslashes",
       {{"a\\..\\..\\b.exe", "MZ"}},
       "refusing to unpack the archive entry \"a\\x5C..\\x5C..\\x5Cb.exe\": path climbs out with "
       "\"..\"",
       "",
       "",
       true},
      {"absolute entry",
       {{"/tmp/evil.exe", "MZ"}},
       "refusing to unpack the archive entry \"/tmp/evil.exe\": absolute path",
       "",
       "",
       true},
      {"drive-letter entry",
       {{"C:/evil.exe", "MZ"}},
       "refusing to unpack the archive entry \"C:/evil.exe\": absolute path",
       "",
       "",
       true},
      {"double quote in a name",
       {{"setup.msi", "MSI!"}, {"a\" /qn X=\".msi", "MSI!"}},
       "refusing to unpack the archive entry \"a\" /qn X=\".msi\": double quote in the name",
       "",
       "",
       true},
      {"colon in a name",
       {{"setup.exe", "MZ"}, {"setup.exe:hidden", "MZ"}},
       "refusing to unpack the archive entry \"setup.exe:hidden\": colon in the name",
       "",
       "",
       true},
      {"device name",
       {{"setup.exe", "MZ"}, {"logs/Con.txt", "x"}},
       "refusing to unpack the archive entry \"logs/Con.txt\": Windows device name in the path",
       "",
       "",
       true},
      {"name ending in a dot",
       {{"setup.exe.", "MZ"}},
       "refusing to unpack the archive entry \"setup.exe.\": name ending in a dot or a space",
       "",
       "",
       true},
      {"symbolic link",
       {{"setup.exe", "/etc/passwd", false, true}},
       "refusing to unpack the archive entry \"setup.exe\": symbolic link",
       "",
       "",
       true},
      // Sizes, judged from the archive's directory before anything is written.
      {"more entries than allowed",
       {{"setup.exe", "MZ"}, {"a.txt", "a"}, {"b.txt", "b"}},
       "refusing to unpack the archive: it holds more than 2 entries",
       "",
       "",
       true,
       {.entries = 2}},
      {"more bytes than allowed in all",
       {{"setup.exe", std::string(600, 'x')}, {"data.bin", std::string(600, 'y')}},
       "refusing to unpack the archive: its entries unpack to more than 1000 bytes",
       "",
       "",
       true,
       {.total_bytes = 1000}},
      {"an entry compressed a thousandfold",
       {{"setup.exe", "MZ"}, {"bomb.bin", zeros}},
       "refusing to unpack the archive: the entry \"bomb.bin\" is compressed more than 100 to 1",
       "",
       "",
       true},
      {"a small run of zeros is not judged",
       {{"setup.exe", zeros.substr(0, 64 * 1024)}},
       "",
       "setup.exe",
       "",
       false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that the emptiness check and the installer search see only
    // what this archive wrote.
    TempDir dir;
    auto unpacked = unpack_zip(make_zip(c.entries), dir.path(), c.limits);
    if (!c.unpack_error.empty()) {
      ASSERT_FALSE(unpacked.ok());
      EXPECT_EQ(unpacked.error(), c.unpack_error);
      if (c.nothing_written) {
        EXPECT_TRUE(fs::is_empty(dir.path()));
      }
      // The entry ../escape.exe would land here, beside the folder, where the emptiness check
      // above does not look.
      EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.exe"));
      continue;
    }
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    auto found = find_unpacked_installer(dir.path());
    // The archive unpacked well but holds no installer at its top level. That is an error of the
    // search and not of unpacking.
    if (c.found.empty()) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error(), c.find_error);
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->path, dir.path() / c.found);
    // The expected kind follows from the extension. Content such as MSI! has no installer
    // signature, so the first bytes could not supply it.
    EXPECT_EQ(found->kind, c.found.ends_with(".msi") ? InstallerKind::Msi : InstallerKind::Nsis);
    // Startable like a directly written installer.
    testing::expect_user_startable(found->path);
    for (const auto& entry : c.entries) {
      // A directory has no content to read back.
      if (entry.directory) continue;
      EXPECT_EQ(read_file(dir.path() / entry.name),
                testing::Bytes(entry.content.begin(), entry.content.end()));
    }
  }
}

// Nothing here depends on the system running the test, so names that only Windows treats specially
// must be refused on other systems as well.
TEST(ZipUnpack, WindowsDeviceNamesAndNamesEndingInADotOrASpaceAreRefusedEverywhere) {
  const std::string kDevice = "Windows device name in the path";
  const std::string kTrailing = "name ending in a dot or a space";
  struct Case {
    std::string name;
    std::string reason;  // empty: unpacked as a file of that name
  };
  // A device name counts in any folder, in either letter case and with extensions after it; in
  // "nul .txt" the space before the dot does not hide it. The bytes \xC2\xB9, \xC2\xB2 and
  // \xC2\xB3 are the superscript digits one to three in UTF-8, which count like plain digits after
  // COM and LPT. One digit makes a device and two do not, so com10.txt is an ordinary name, as is
  // conin.txt without the dollar sign.
  const std::vector<Case> cases = {
      {"CON", kDevice},
      {"con", kDevice},
      {"Prn.txt", kDevice},
      {"aux.tar.gz", kDevice},
      {"NUL", kDevice},
      {"nul .txt", kDevice},
      {"COM0", kDevice},
      {"com9.log", kDevice},
      {"LPT1", kDevice},
      {"lPt0.dat", kDevice},
      {"COM\xC2\xB9", kDevice},
      {"lpt\xC2\xB2.txt", kDevice},
      {"LPT\xC2\xB3", kDevice},
      {"CONIN$", kDevice},
      {"conout$.txt", kDevice},
      {"docs/con/readme.txt", kDevice},
      {"docs\\aux\\setup.exe", kDevice},
      {"setup.exe.", kTrailing},
      {"setup.exe ", kTrailing},
      {"folder./setup.exe", kTrailing},
      {"folder /setup.exe", kTrailing},
      {".../setup.exe", kTrailing},
      // Names that only look like a device.
      {"CONSOLE.txt", ""},
      {"com10.txt", ""},
      {"lpt.txt", ""},
      {"auxiliary", ""},
      {"conin.txt", ""},
      {"setup.con", ""},
      {"nul_setup.exe", ""},
      {"COM\xC2\xB9x.txt", ""},
      {".hidden", ""},
      {"a b.txt", ""},
      {"docs/readme.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The tested name comes second, so the empty folder expected after a refusal also proves that
    // setup.msi was not written first.
    auto unpacked = unpack_zip(make_zip({{"setup.msi", "MSI!"}, {c.name, "x"}}), dir.path());
    if (c.reason.empty()) {
      ASSERT_TRUE(unpacked.ok()) << unpacked.error();
      // The table holds UTF-8, while a path made directly from a narrow string is read in the
      // local code page on Windows. The superscript digit in one accepted name would then point to
      // another file.
      EXPECT_EQ(read_file(dir.path() / path_from_utf8(c.name)),
                testing::Bytes{'x'});
      continue;
    }
    ASSERT_FALSE(unpacked.ok());
    // How the name is printed is the first table's.
    EXPECT_TRUE(unpacked.error().starts_with("refusing to unpack the archive entry \""));
    EXPECT_TRUE(unpacked.error().ends_with("\": " + c.reason)) << unpacked.error();
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(ZipUnpack, BrokenArchivesGiveTheReadersText) {
  TempDir dir;
  auto archive = make_zip({{"setup.exe", std::string(1000, 'x')}});
  // Cut off the central directory: the reader can no longer open it.
  std::vector<std::uint8_t> cut(archive.begin(), archive.begin() + 30);
  // The 30 bytes kept are no more than the fixed part of a local file header. A ZIP reader starts
  // from the directory at the end, so opening fails before any entry can be judged.
  auto result = unpack_zip(cut, dir.path());
  ASSERT_FALSE(result.ok());
  // This text belongs to the ZIP reader and carries no prefix of the updater's own, so a different
  // reader would change it.
  EXPECT_EQ(result.error(), "Not a zip archive");
}

}  // namespace
}  // namespace kinlume::update
