// The download and install commands end to end, through the updater service: a local
// HTTPS server serves packages signed with minisign at test time, a capturing launcher
// stands in for starting the installer, and exit is recorded instead of taken.
#include "update/install/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "support/fake_invocation.hpp"
#include "support/linux/debian_package.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
#include "unit/update/test_files.hpp"
#include "update/package/verified_package.hpp"
#include "update/service/updater_service.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FakeInvocation;
using test_support::HttpsServer;
using test_support::TestCa;
using testing::Bytes;
using testing::bytes_of;
using testing::MinisignKey;
using testing::TempDir;

struct Launch {
  std::string program;
  std::vector<std::string> args;
  bool cleaned_up_before = false;  // the pre-exit hook had run when the launcher was called
  std::string start_error;         // what the OS layer's launcher said, when it was used
};

struct Handover {
  platform::Command installer;
  platform::Command then;
  bool cleaned_up_before = false;
};

// [[name, value], ...] as the page sends header lists.
json pairs(const std::vector<std::pair<std::string, std::string>>& list) {
  json out = json::array();
  for (const auto& [name, value] : list) out.push_back(json::array({name, value}));
  return out;
}

class InstallCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    create_service(windows_identity("0.1.0"));
  }

  // The updater service as the start-up hook registers it, for a build with this identity
  // and this `windows` section (null: none, as in the program's own), and a program started
  // with `args`; its process facilities are captured.
  void create_service(const BuildIdentity& identity, const json& windows = nullptr,
                      std::vector<std::string> args = {"/opt/kinlume/kinlume"}) {
    UpdaterContext context;
    context.identity = identity;
    context.app_name = "Kinlume";
    context.args = std::move(args);
    context.extra_ca_file = ca_.pem_file().string();
    // The arguments are what the installer's runtime reads from its parameter text.
    context.launcher = [this](const std::string& program, const std::string& parameters) {
      launches_.push_back(Launch{program, platform::split_windows_command_line(parameters),
                                 cleaned_up_, {}});
      if (real_launcher_) {
        auto started = platform::start_installer(program, parameters);
        if (!started) launches_.back().start_error = started.error();
        return started;
      }
      return Result<void>(fail("no such program on this system"));  // ignored by design
    };
    context.exit_process = [this](int code) { exit_codes_.push_back(code); };
    context.executable_path = [] { return Result<std::string>("/usr/bin/kinlume"); };
    context.debian_package = "kinlume";
    context.program_present = [this](const std::string& path) {
      return std::find(present_.begin(), present_.end(), path) != present_.end();
    };
    // The system's own dpkg-deb reads the test packages' control fields.
    context.read_output = [](const platform::Command& command) {
      return platform::read_program_output(command, 4096);
    };
    context.hand_over = [this](const std::function<void()>& start) {
      if (ending_) return false;
      start();
      return true;
    };
    context.launch_then = [this](const platform::Command& installer,
                                 const platform::Command& then) {
      handovers_.push_back(Handover{installer, then, cleaned_up_});
      return Result<void>(fail("no such program on this system"));  // ignored by design
    };
    context.pre_exit = [this] {
      cleaned_up_ = true;
      table_->clear();
    };
    json section = {{"endpoints", {"https://updates.invalid/"}},
                    {"pubkey", key_.public_key_base64()}};
    if (!windows.is_null()) section["windows"] = windows;
    auto service = UpdaterService::create(section.dump(), std::move(context));
    ASSERT_TRUE(service.ok()) << service.error();
    service_ = *service;
  }

  void TearDown() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // A pending update as a check would leave it, for a package served at `path`.
  bridge::Rid add_pending(const std::string& path, const std::string& signature) {
    auto update = std::make_shared<PendingUpdate>();
    update->current_version = "0.1.0";
    update->version = "0.2.0";
    update->download_url = server_.url(path);
    update->signature = signature;
    update->pubkey = service_->config().pubkey;
    update->windows = service_->config().windows_or_default();
    update->headers = {{"X-Stored", "1"}};
    update->http.extra_ca_file = ca_.pem_file().string();
    return table_->add(update);
  }

  std::unique_ptr<FakeInvocation> invoke(const std::string& command, json args) {
    auto invocation = std::make_unique<FakeInvocation>(command, std::move(args), table_);
    service_->invoke(*invocation);
    return invocation;
  }

  static json download_args(bridge::Rid rid) {
    return {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}};
  }

  // The one folder an installation made since `before`: private, named after the
  // application and the version. Empty (with the failure recorded) otherwise.
  std::optional<fs::path> new_update_folder(const std::vector<fs::path>& before) const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      if (std::find(before.begin(), before.end(), e.path()) == before.end()) folders.push_back(e);
    }
    EXPECT_EQ(folders.size(), 1u);
    if (folders.size() != 1) return std::nullopt;
    static const std::regex name("Kinlume-0\\.2\\.0-updater-[A-Za-z0-9]{6}");
    EXPECT_TRUE(std::regex_match(folders[0].filename().string(), name)) << folders[0];
    struct stat st {};
    EXPECT_EQ(::lstat(folders[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    return folders[0];
  }

  // Everything the tests wrote to the temporary folder.
  std::vector<fs::path> written() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) out.push_back(e.path());
    return out;
  }

  TempDir tmp_;
  std::optional<std::string> old_tmpdir_;
  MinisignKey key_;
  MinisignKey other_key_;  // made before TMPDIR points at tmp_, like every fixture file
  TestCa ca_;
  HttpsServer server_{ca_};
  std::shared_ptr<bridge::ResourceTable> table_ = std::make_shared<bridge::ResourceTable>();
  std::shared_ptr<UpdaterService> service_;
  std::vector<Launch> launches_;
  std::vector<Handover> handovers_;
  // The system programs of the Debian hand-over that are there.
  std::vector<std::string> present_ = {"/usr/bin/pkexec", "/usr/bin/apt-get"};
  bool ending_ = false;  // the program has begun to end: no hand-over may start
  std::vector<int> exit_codes_;
  bool cleaned_up_ = false;
  bool real_launcher_ = false;  // the OS layer's launcher starts the installer too
};

TEST_F(InstallCommands, VerifiedPackagesAreWrittenToAFreshPrivateFolderAndStarted) {
  const Bytes nsis = bytes_of(std::string("MZ\x90\x00 nsis installer", 19));
  const Bytes msi = bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi package");
  const Bytes zip =
      testing::make_zip({{"setup.msi", "\xD0\xCF\x11\xE0 inner"}, {"readme.txt", "hi"}});

  struct Case {
    std::string name;
    Bytes package;
    bool legacy;
    std::vector<std::string> args;
    std::string file;     // the installer inside the update folder
    std::string program;  // "{file}" stands for the installer's path
    // The installer's arguments as its runtime splits them; "{file}" likewise.
    std::vector<std::string> params;
    json windows = nullptr;  // the configuration's `windows` section
  };
  // "/i", the package, the mode's switch, "/promptrestart", the extra arguments, and the
  // relaunch properties.
  auto msi_params = [](std::string mode, std::vector<std::string> extra = {}) {
    std::vector<std::string> out = {"/i", "{file}", std::move(mode), "/promptrestart"};
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), {"AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="});
    return out;
  };
  const std::vector<Case> cases = {
      {"nsis",
       nsis,
       false,
       {"/opt/kinlume/kinlume"},
       "Kinlume-0.2.0-installer.exe",
       "{file}",
       {"/P", "/R", "/UPDATE", "/ARGS"}},
      // One argument holding a space stays one argument; an empty one stays too.
      {"nsis with arguments",
       nsis,
       true,
       {"/opt/kinlume/kinlume", "a b", "--mode=x", ""},
       "Kinlume-0.2.0-installer.exe",
       "{file}",
       {"/P", "/R", "/UPDATE", "/ARGS", "a b", "--mode=x", ""}},
      {"msi, legacy signature",
       msi,
       true,
       {"/opt/kinlume/kinlume"},
       "Kinlume-0.2.0-installer.msi",
       "msiexec.exe",
       msi_params("/passive")},
      {"zip with setup.msi",
       zip,
       false,
       {"/opt/kinlume/kinlume"},
       "setup.msi",
       "msiexec.exe",
       msi_params("/passive")},
      // The configuration's install mode and extra arguments, through the same command.
      {"nsis, quiet",
       nsis,
       false,
       {"/opt/kinlume/kinlume"},
       "Kinlume-0.2.0-installer.exe",
       "{file}",
       {"/S", "/R", "/UPDATE", "/ARGS"},
       {{"installMode", "quiet"}}},
      {"nsis, basic interface, extra arguments",
       nsis,
       false,
       {"/opt/kinlume/kinlume", "--x"},
       "Kinlume-0.2.0-installer.exe",
       "{file}",
       {"/UPDATE", "/ARGS", "--x", "/NCRC", "LOG=1"},
       {{"installMode", "basicUi"}, {"installerArgs", {"/NCRC", "LOG=1"}}}},
      {"msi, quiet, extra arguments",
       msi,
       false,
       {"/opt/kinlume/kinlume"},
       "Kinlume-0.2.0-installer.msi",
       "msiexec.exe",
       msi_params("/quiet", {"TARGETDIR=x"}),
       {{"install-mode", "quiet"}, {"installer-args", {"TARGETDIR=x"}}}},
      {"msi, basic interface",
       msi,
       false,
       {"/opt/kinlume/kinlume"},
       "Kinlume-0.2.0-installer.msi",
       "msiexec.exe",
       msi_params("/qb+"),
       {{"installMode", "basicUi"}}},
  };
  ASSERT_EQ(std::getenv("SYSTEMROOT"), nullptr);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launches_.clear();
    exit_codes_.clear();
    cleaned_up_ = false;
    std::string path = "/" + c.name;
    std::replace(path.begin(), path.end(), ' ', '-');
    server_.route(path, HttpsServer::reply(200, std::string(c.package.begin(), c.package.end()),
                                           "application/octet-stream"));
    create_service(windows_identity("0.1.0"), c.windows, c.args);
    const auto rid = add_pending(path, key_.sign(c.package, c.legacy));
    const auto before = written();

    auto invocation = invoke("download_and_install", download_args(rid));

    EXPECT_EQ(invocation->answer().outcome(), "ok null");
    ASSERT_FALSE(invocation->events().empty());
    EXPECT_EQ(invocation->events().front(), "Started");
    EXPECT_EQ(invocation->events().back(), "Finished");
    EXPECT_EQ(exit_codes_, std::vector<int>{0});
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_TRUE(launches_[0].cleaned_up_before);

    const auto folder = new_update_folder(before);
    ASSERT_TRUE(folder);
    const fs::path file = *folder / c.file;
    ASSERT_TRUE(fs::is_regular_file(file));
    if (c.name.starts_with("zip")) {
      EXPECT_EQ(testing::read_file(file), bytes_of("\xD0\xCF\x11\xE0 inner"));
    } else {
      EXPECT_EQ(testing::read_file(file), c.package);
    }
    auto fill = [&](std::string text) { return text == "{file}" ? file.string() : text; };
    std::vector<std::string> params;
    for (const auto& p : c.params) params.push_back(fill(p));
    EXPECT_EQ(launches_[0].program, fill(c.program));
    EXPECT_EQ(launches_[0].args, params);
  }
}

// The OS layer's own launcher, not the capturing one: an installer unpacked from a ZIP is
// a script that writes its arguments to a marker file, so it only runs when unpacking
// left it startable.
TEST_F(InstallCommands, AnInstallerFromAZipIsReallyStarted) {
  real_launcher_ = true;
  const fs::path marker = tmp_.path() / "marker";
  const Bytes zip = testing::make_zip(
      {{"setup.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".part'\nmv '" +
                         marker.string() + ".part' '" + marker.string() + "'\n"}});
  server_.route("/zip", HttpsServer::reply(200, std::string(zip.begin(), zip.end()),
                                           "application/octet-stream"));
  auto invocation =
      invoke("download_and_install", download_args(add_pending("/zip", key_.sign(zip, false))));
  EXPECT_EQ(invocation->answer().outcome(), "ok null");
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(fs::path(launches_[0].program).filename(), "setup.exe");
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  // The script runs detached; wait for its marker (a bound only against hanging).
  for (int i = 0; i < 600 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(marker)) << "the installer was not started";
  EXPECT_EQ(testing::read_file(marker), bytes_of("/P\n/R\n/UPDATE\n/ARGS\n"));
}

// A named installer is the package's own file (a link to it): the descriptor it was
// written through must be gone before it is started, or Linux refuses to start it ("Text
// file busy"). This one is no program Linux can run, so a start that gets past the busy
// check fails at the format check instead.
TEST_F(InstallCommands, ANamedInstallerIsNotOpenForWritingWhenStarted) {
  real_launcher_ = true;
  const Bytes nsis = bytes_of("MZ an installer for Windows only");
  server_.route("/exe", HttpsServer::reply(200, std::string(nsis.begin(), nsis.end()),
                                           "application/octet-stream"));
  auto invocation =
      invoke("download_and_install", download_args(add_pending("/exe", key_.sign(nsis, false))));
  EXPECT_EQ(invocation->answer().outcome(), "ok null");
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(fs::path(launches_[0].program).filename(), "Kinlume-0.2.0-installer.exe");
  EXPECT_EQ(launches_[0].start_error, std::strerror(ENOEXEC));
}

// A Linux build hands a verified Debian package to the system's package installer, by
// the system's fixed paths, and comes back after it with the same arguments; a package
// that could never leave the offered version installed is refused before anything starts;
// a Windows build refuses the package.
TEST_F(InstallCommands, DebianPackagesGoToTheSystemsPackageInstaller) {
  BuildIdentity linux_build = windows_identity("0.1.0");
  linux_build.os = "linux";
  linux_build.package_kind = PackageKind::Deb;
  const std::vector<std::string> both = {"/usr/bin/pkexec", "/usr/bin/apt-get"};
  const std::string refused = "error the update can't be installed: the package holds ";

  struct Case {
    std::string name;
    Bytes package;
    BuildIdentity identity;
    std::vector<std::string> args;
    std::vector<std::string> present;  // the system programs that are there
    std::string outcome;
    std::vector<std::string> relaunch_args;  // of a hand-over; none without one
  };
  const Bytes genuine = testing::built_debian_package("kinlume", "0.2.0", 5000);
  const std::vector<Case> cases = {
      {"linux", genuine, linux_build, {"/usr/bin/kinlume"}, both, "ok null", {}},
      {"a Debian revision",
       testing::built_debian_package("kinlume", "0.2.0-1"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       "ok null",
       {}},
      {"linux with arguments",
       genuine,
       linux_build,
       {"kinlume", "a b", "--mode=x", "", "it's; $(rm -rf ~)"},
       both,
       "ok null",
       {"a b", "--mode=x", "", "it's; $(rm -rf ~)"}},
      {"linux without pkexec",
       genuine,
       linux_build,
       {"/usr/bin/kinlume"},
       {"/usr/bin/apt-get"},
       "error the update can't be installed: pkexec, which asks for the permission to install "
       "it, was not found",
       {}},
      {"linux without apt-get",
       genuine,
       linux_build,
       {"/usr/bin/kinlume"},
       {"/usr/bin/pkexec"},
       "error the update can't be installed: apt-get was not found",
       {}},
      // A replayed package that was signed once: another program, an older or a newer
      // version, or one that dpkg would order differently.
      {"another package",
       testing::built_debian_package("kinlume-tools", "0.2.0"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       refused + "kinlume-tools 0.2.0, not kinlume 0.2.0",
       {}},
      {"an older version",
       testing::built_debian_package("kinlume", "0.1.0"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       refused + "kinlume 0.1.0, not kinlume 0.2.0",
       {}},
      {"a newer version",
       testing::built_debian_package("kinlume", "0.3.0-1"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       refused + "kinlume 0.3.0-1, not kinlume 0.2.0",
       {}},
      {"an epoch",
       testing::built_debian_package("kinlume", "1:0.2.0"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       refused + "kinlume 1:0.2.0, not kinlume 0.2.0",
       {}},
      {"a pre-release of it",
       testing::built_debian_package("kinlume", "0.2.0~rc1"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       refused + "kinlume 0.2.0~rc1, not kinlume 0.2.0",
       {}},
      {"not a package dpkg can read",
       testing::debian_package("control and data members"),
       linux_build,
       {"/usr/bin/kinlume"},
       both,
       "error the update can't be installed: its package could not be read (/usr/bin/dpkg-deb "
       "ended with code 2)",
       {}},
      {"windows",
       genuine,
       windows_identity("0.1.0"),
       {"/usr/bin/kinlume"},
       both,
       "error invalid updater binary format",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/deb", HttpsServer::reply(200, std::string(c.package.begin(), c.package.end()),
                                             "application/octet-stream"));
    create_service(c.identity, nullptr, c.args);
    present_ = c.present;
    handovers_.clear();
    exit_codes_.clear();
    cleaned_up_ = false;
    const auto before = written();
    const auto rid = add_pending("/deb", key_.sign(c.package, false));

    auto invocation = invoke("download_and_install", download_args(rid));

    EXPECT_EQ(invocation->answer().outcome(), c.outcome);
    EXPECT_TRUE(launches_.empty());
    if (c.outcome != "ok null") {
      // Refused before anything was started, and nothing is left behind; the program
      // runs on.
      EXPECT_EQ(written(), before);
      EXPECT_TRUE(handovers_.empty());
      EXPECT_TRUE(exit_codes_.empty());
      EXPECT_FALSE(cleaned_up_);
      EXPECT_TRUE(table_->get<PendingUpdate>(rid).ok());
      continue;
    }
    EXPECT_EQ(exit_codes_, std::vector<int>{0});
    ASSERT_EQ(handovers_.size(), 1u);
    EXPECT_TRUE(handovers_[0].cleaned_up_before);

    const auto folder = new_update_folder(before);
    ASSERT_TRUE(folder);
    const fs::path file = *folder / "Kinlume-0.2.0-installer.deb";
    EXPECT_EQ(testing::read_file(file), c.package);
    EXPECT_TRUE(file.is_absolute());

    // The system's programs by their fixed paths, whatever PATH says; a package that
    // would remove others is refused by apt-get rather than removing them.
    const Handover& h = handovers_[0];
    EXPECT_EQ(h.installer.program, "/usr/bin/pkexec");
    EXPECT_EQ(h.installer.args,
              (std::vector<std::string>{"/usr/bin/apt-get", "install", "--reinstall", "--no-remove",
                                        "-y", file.string()}));
    // The path the program was started by, whatever path it was started by.
    EXPECT_EQ(h.then.program, "/usr/bin/kinlume");
    EXPECT_EQ(h.then.args, c.relaunch_args);
  }
}

// Once the program has begun to end, a package that finishes its verification is never
// handed over: no installer, no pre-exit hook, no second end.
TEST_F(InstallCommands, NothingIsHandedOverOnceTheProgramIsEnding) {
  BuildIdentity linux_build = windows_identity("0.1.0");
  linux_build.os = "linux";
  linux_build.package_kind = PackageKind::Deb;
  const Bytes deb = testing::built_debian_package("kinlume", "0.2.0");
  const Bytes nsis = bytes_of("MZ an installer");
  server_.route("/deb", HttpsServer::reply(200, std::string(deb.begin(), deb.end()),
                                           "application/octet-stream"));
  server_.route("/exe", HttpsServer::reply(200, std::string(nsis.begin(), nsis.end()),
                                           "application/octet-stream"));
  for (const bool debian : {true, false}) {
    SCOPED_TRACE(debian ? "debian" : "nsis");
    create_service(debian ? linux_build : windows_identity("0.1.0"));
    ending_ = true;
    const Bytes& package = debian ? deb : nsis;
    auto invocation = invoke("download_and_install",
                             download_args(add_pending(debian ? "/deb" : "/exe",
                                                       key_.sign(package, false))));
    EXPECT_EQ(invocation->answer().outcome(), "error the program is ending");
    EXPECT_TRUE(launches_.empty());
    EXPECT_TRUE(handovers_.empty());
    EXPECT_TRUE(exit_codes_.empty());
    EXPECT_FALSE(cleaned_up_);
  }
}

TEST_F(InstallCommands, PackagesThatFailVerificationAreNeverWritten) {
  const Bytes package = bytes_of("MZ the real installer");
  Bytes tampered = package;
  tampered[5] ^= 0x20;
  server_.route("/tampered", HttpsServer::reply(200, std::string(tampered.begin(), tampered.end()),
                                                "application/octet-stream"));
  server_.route("/genuine", HttpsServer::reply(200, std::string(package.begin(), package.end()),
                                               "application/octet-stream"));
  server_.route("/empty", HttpsServer::reply(200, ""));

  struct Case {
    std::string path;
    std::string signature;
    std::string outcome;
    std::vector<std::string> events;
  };
  const std::vector<std::string> full = {"Started", "Progress", "Finished"};
  const std::vector<Case> cases = {
      {"/tampered", key_.sign(package, false), "error The signature verification failed", full},
      {"/tampered", key_.sign(package, true), "error The signature verification failed", full},
      {"/genuine", other_key_.sign(package, false),
       "error The signature was created with a different key than the one provided", full},
      {"/genuine", "bm90IGEgc2lnbmF0dXJl", "error Invalid encoding in minisign data", full},
      {"/empty",
       key_.sign(package, false),
       "error The signature verification failed",
       {"Finished"}},
      {"/missing",
       key_.sign(package, false),
       "error `Download request failed with status: 404 Not Found`",
       {}},
  };
  for (const std::string command : {"download_and_install", "download"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + " " + c.path + " " + c.outcome);
      const auto rid = add_pending(c.path, c.signature);
      const std::size_t handles = table_->size();
      auto invocation = invoke(command, download_args(rid));
      EXPECT_EQ(invocation->answer().outcome(), c.outcome);
      EXPECT_EQ(invocation->events(), c.events);
      EXPECT_TRUE(written().empty());
      EXPECT_TRUE(launches_.empty());
      EXPECT_TRUE(exit_codes_.empty());
      EXPECT_EQ(table_->size(), handles);  // the pending update stays, nothing is added
      EXPECT_TRUE(table_->get<PendingUpdate>(rid).ok());
    }
  }
}

TEST_F(InstallCommands, DownloadKeepsTheVerifiedPackageAndInstallUsesIt) {
  const Bytes nsis = bytes_of("MZ installer for two steps");
  const Bytes text = bytes_of("a signed text that is no installer");
  server_.route("/nsis", HttpsServer::reply(200, std::string(nsis.begin(), nsis.end()),
                                            "application/octet-stream"));
  server_.route("/text", HttpsServer::reply(200, std::string(text.begin(), text.end()),
                                            "application/octet-stream"));

  // A verified package that is no installer: install fails and both handles stay.
  const auto text_update = add_pending("/text", key_.sign(text, false));
  auto download = invoke("download", download_args(text_update));
  ASSERT_TRUE(download->answer().value().is_number_unsigned()) << download->answer().outcome();
  const auto text_bytes = download->answer().value().get<bridge::Rid>();
  ASSERT_TRUE(table_->get<VerifiedPackage>(text_bytes).ok());
  EXPECT_EQ(download->events(), (std::vector<std::string>{"Started", "Progress", "Finished"}));

  // The kept package is a file without a name in its own fresh folder.
  const auto download_folder = new_update_folder({});
  ASSERT_TRUE(download_folder);
  EXPECT_EQ(written(), std::vector<fs::path>{*download_folder});

  auto failed = invoke("install", {{"updateRid", text_update}, {"bytesRid", text_bytes}});
  EXPECT_EQ(failed->answer().outcome(), "error invalid updater binary format");
  EXPECT_TRUE(table_->get<PendingUpdate>(text_update).ok());
  EXPECT_TRUE(table_->get<VerifiedPackage>(text_bytes).ok());
  EXPECT_EQ(written(), std::vector<fs::path>{*download_folder});
  EXPECT_TRUE(launches_.empty());

  // Handles of the wrong kind or unknown, and missing arguments.
  struct Case {
    json args;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {{{"updateRid", text_bytes}, {"bytesRid", text_bytes}},
       "error The resource id " + std::to_string(text_bytes) + " is invalid."},
      {{{"updateRid", text_update}, {"bytesRid", text_update}},
       "error The resource id " + std::to_string(text_update) + " is invalid."},
      {{{"updateRid", text_update}, {"bytesRid", 999}}, "error The resource id 999 is invalid."},
      {{{"bytesRid", text_bytes}},
       "error invalid args `updateRid` for command `install`: missing required key updateRid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invoke("install", c.args)->answer().outcome(), c.outcome) << c.args.dump();
  }
  EXPECT_EQ(table_->size(), 2u);

  // Closing the handle drops the file, and its folder with it.
  ASSERT_TRUE(table_->close(text_bytes).ok());
  EXPECT_TRUE(written().empty());

  // The installer: downloaded once, installed from the stored file without a new request,
  // under its name in the download's folder.
  const auto update = add_pending("/nsis", key_.sign(nsis, false));
  auto nsis_download = invoke("download", download_args(update));
  const auto bytes = nsis_download->answer().value().get<bridge::Rid>();
  const auto nsis_folder = new_update_folder({});
  ASSERT_TRUE(nsis_folder);
  const std::size_t requests = server_.count("/nsis");
  auto installed = invoke("install", {{"updateRid", update}, {"bytesRid", bytes}});
  EXPECT_EQ(installed->answer().outcome(), "ok null");
  EXPECT_EQ(server_.count("/nsis"), requests);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].program, (*nsis_folder / "Kinlume-0.2.0-installer.exe").string());
  EXPECT_EQ(testing::read_file(launches_[0].program), nsis);
  EXPECT_EQ(launches_[0].args, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_EQ(table_->size(), 0u);  // the pre-exit hook emptied the table
}

TEST_F(InstallCommands, DownloadArgumentsReplaceHeadersOnACopy) {
  const Bytes package = bytes_of("MZ");
  server_.route("/p", HttpsServer::reply(200, "MZ", "application/octet-stream"));
  const auto rid = add_pending("/p", key_.sign(package, false));

  struct Case {
    json extra;
    std::string outcome;  // "ok" for success
  };
  const std::vector<Case> cases = {
      {{{"headers", pairs({{"X-A", "1"}, {"X-A", "2"}})}, {"timeout", 30000}}, "ok"},
      {json::object(), "ok"},
      {{{"headers", pairs({{"bad name", "x"}})}}, "error invalid HTTP header name"},
      {{{"headers", pairs({{"X-A", "line\r\nbreak"}})}}, "error failed to parse header value"},
      {{{"headers", json::array({json::array({"X-A"})})}},
       "error invalid args `headers` for command `download`: invalid length 1, expected a tuple "
       "of size 2"},
      {{{"timeout", -1}},
       "error invalid args `timeout` for command `download`: invalid value: integer `-1`, "
       "expected u64"},
      {{{"rid", 4242}}, "error The resource id 4242 is invalid."},
      {{{"onEvent", 5}}, "error invalid args `onEvent` for command `download`: expected a channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    json args = download_args(rid);
    for (const auto& [k, v] : c.extra.items()) args[k] = v;
    auto outcome = invoke("download", args)->answer().outcome();
    if (c.outcome == "ok") {
      EXPECT_TRUE(outcome.starts_with("ok ")) << outcome;
    } else {
      EXPECT_EQ(outcome, c.outcome);
    }
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header_count("X-A"), 2u);
  EXPECT_EQ(requests[0].header_count("X-Stored"), 0u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[1].header("X-Stored"), "1");  // the stored update kept its headers
  EXPECT_EQ(table_->get<PendingUpdate>(rid).value()->headers, (HeaderList{{"X-Stored", "1"}}));
}

}  // namespace
}  // namespace kinlume::update
