// The self-update seen from the running program: the console checks at start-up, downloads
// with progress, verifies the signature and hands a verified installer over; a tampered
// package is refused and the window stays usable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host_process.hpp"
#include "support/https_server.hpp"
#include "support/test_ca.hpp"
#include "unit/update/test_files.hpp"

namespace kinlume::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::HttpsServer;
using test_support::TestCa;
using update::testing::Bytes;
using update::testing::MinisignKey;

const char* kManifestPath = "/api/updates/parent/linux/x86_64/0.1.0";

struct UpdateFixture {
  TestCa ca;
  HttpsServer server{ca};
  MinisignKey key;
  TempDir data, temp;
  Bytes package;

  explicit UpdateFixture(bool tamper) {
    package = update::testing::bytes_of("MZ");
    for (int i = 0; i < 200000; ++i) package.push_back(static_cast<std::uint8_t>(i * 7));
    std::string signature = key.sign(package, /*legacy=*/false);
    if (tamper) package[1000] ^= 1;
    json manifest = {{"version", "0.2.0"},
                     {"notes", "Исправления"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", server.url("/packages/kinlume-0.2.0.exe")},
                                         {"signature", signature}}}}}};
    server.route(kManifestPath, HttpsServer::reply(200, manifest.dump()));
    // Half the package, then a pause until the test has seen the progress bar part-way.
    const auto half = package.begin() + static_cast<long>(package.size() / 2);
    server.route("/packages/kinlume-0.2.0.exe",
                 server.stall_midway(std::string(package.begin(), half), std::string(half, package.end())));
  }

  HostOptions host_options() const {
    json section = {{"endpoints", {server.url("/api/updates/parent/{{target}}/{{arch}}/{{current_version}}")}},
                    {"pubkey", key.public_key_base64()},
                    {"windows", {{"installMode", "passive"}}}};
    return {.data_home = data.path(),
            .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                    {"KINLUME_TEST_CA_FILE", ca.pem_file().string()},
                    {"KINLUME_TEST_LAUNCH_LOG", temp.path() + "/launch.json"},
                    {"TMPDIR", temp.path()}}};
  }

  std::vector<fs::path> updater_folders() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      if (entry.path().filename().string().rfind("Kinlume-0.2.0-updater-", 0) == 0) out.push_back(entry.path());
    }
    return out;
  }
};

const std::string kUpdateText = "document.querySelector('.update-box p') && document.querySelector('.update-box p').textContent";

const std::string kProgressWidth =
    "parseFloat((document.querySelector('.progress-track span') || {style: {}}).style.width)";

void enter_demo(HostProcess& host) {
  ASSERT_TRUE(host.wait_for("[...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Демо')"))
      << host.stderr_text();
  host.eval("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Демо').click(); return true;");
  ASSERT_TRUE(host.wait_for("document.querySelector('.update-box') !== null"));
}

TEST(Update, VerifiedPackageIsHandedToTheInstallerAtStartUp) {
  UpdateFixture f(/*tamper=*/false);
  HostProcess host(f.host_options());
  enter_demo(host);
  ASSERT_TRUE(host.wait_for(kUpdateText + " === 'Скачиваем версию 0.2.0...'"));
  // The bar follows the body as it arrives: half of it is there while the server pauses.
  ASSERT_TRUE(host.wait_for(kProgressWidth + " === 50"))
      << host.eval("return " + kProgressWidth + ";");
  host.screenshot(std::string(KINLUME_BUILD_DIR) + "/e2e-screenshots/update-downloading.png");
  f.server.release();
  ASSERT_EQ(host.wait_exit(60s), 0) << host.stderr_text();

  auto folders = f.updater_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path installer = folders[0] / "Kinlume-0.2.0-installer.exe";
  EXPECT_EQ(update::testing::read_file(installer), f.package);
  json launch = json::parse(std::ifstream(f.temp.path() + "/launch.json"));
  EXPECT_EQ(launch["program"], installer.string());
  EXPECT_EQ(launch["args"], json::array({"/P", "/R", "/UPDATE", "/ARGS"}));
}

TEST(Update, TamperedPackageIsRefusedAndNothingIsWritten) {
  UpdateFixture f(/*tamper=*/true);
  HostProcess host(f.host_options());
  enter_demo(host);
  f.server.release();
  ASSERT_TRUE(host.wait_for(kUpdateText + " === 'Не удалось проверить обновления'", 60s))
      << host.eval("return " + kUpdateText + ";");
  EXPECT_TRUE(f.updater_folders().empty());
  EXPECT_FALSE(fs::exists(f.temp.path() + "/launch.json"));
  // Still usable: the check button works again and the views switch.
  EXPECT_TRUE(host.wait_for("!document.querySelector('.update-box button').disabled"));
  host.eval("document.querySelector('button[title=\"Игры\"]').click(); return true;");
  EXPECT_TRUE(host.wait_for("document.querySelector('.inline-form') !== null"));
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// A copy of the test host marked the way the Debian package marks its executable; fake
// pkexec and apt-get on its search path, which the capturing launcher never starts.
struct DebianHost {
  TempDir dir;
  std::string executable = dir.path() + "/kinlume";
  std::string bin = dir.path() + "/bin";

  DebianHost() {
    fs::copy_file(KINLUME_TEST_HOST, executable);
    EXPECT_TRUE(update::testing::run({KINLUME_MARK_PACKAGE_KIND, executable, "deb"}));
    fs::create_directory(bin);
    for (const char* name : {"pkexec", "apt-get"}) {
      std::ofstream(bin + "/" + name) << "#!/bin/sh\nexit 1\n";
      fs::permissions(bin + "/" + name, fs::perms::owner_all);
    }
  }
};

TEST(Update, DebianPackageIsHandedToTheSystemsPackageInstaller) {
  TestCa ca;
  HttpsServer server{ca};
  MinisignKey key;
  TempDir data, temp;
  DebianHost debian;
  Bytes deb = update::testing::debian_package();
  for (int i = 0; i < 100000; ++i) deb.push_back(static_cast<std::uint8_t>(i * 11));
  const Bytes exe = update::testing::bytes_of("MZ a Windows installer");
  // A build from the Debian package asks for its own key first.
  json manifest = {{"version", "0.2.0"},
                   {"platforms",
                    {{"linux-x86_64-deb", {{"url", server.url("/packages/kinlume_0.2.0_amd64.deb")},
                                           {"signature", key.sign(deb, /*legacy=*/false)}}},
                     {"linux-x86_64", {{"url", server.url("/packages/kinlume-0.2.0.exe")},
                                       {"signature", key.sign(exe, /*legacy=*/false)}}}}}};
  server.route(kManifestPath, HttpsServer::reply(200, manifest.dump()));
  server.route("/packages/kinlume_0.2.0_amd64.deb",
               HttpsServer::reply(200, std::string(deb.begin(), deb.end()), "application/octet-stream"));
  server.route("/packages/kinlume-0.2.0.exe",
               HttpsServer::reply(200, std::string(exe.begin(), exe.end()), "application/octet-stream"));
  json section = {{"endpoints", {server.url("/api/updates/parent/{{target}}/{{arch}}/{{current_version}}")}},
                  {"pubkey", key.public_key_base64()}};

  HostProcess host({.executable = debian.executable,
                    .data_home = data.path(),
                    .args = {"--first", "two words", "$(touch pwned)"},
                    .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                            {"KINLUME_TEST_CA_FILE", ca.pem_file().string()},
                            {"KINLUME_TEST_LAUNCH_LOG", temp.path() + "/launch.json"},
                            {"TMPDIR", temp.path()},
                            {"PATH", debian.bin + ":/usr/bin:/bin"}}});
  ASSERT_EQ(host.wait_exit(60s), 0) << host.stderr_text();
  EXPECT_EQ(server.count("/packages/kinlume-0.2.0.exe"), 0u);

  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    if (entry.path().filename().string().rfind("Kinlume-0.2.0-updater-", 0) == 0) folders.push_back(entry.path());
  }
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path package = folders[0] / "Kinlume-0.2.0-installer.deb";
  EXPECT_EQ(update::testing::read_file(package), deb);
  json launch = json::parse(std::ifstream(temp.path() + "/launch.json"));
  EXPECT_EQ(launch["program"], debian.bin + "/pkexec");
  EXPECT_EQ(launch["args"], json::array({debian.bin + "/apt-get", "install", "--reinstall", "-y", package.string()}));
  EXPECT_EQ(launch["then"]["program"], debian.executable);
  EXPECT_EQ(launch["then"]["args"], json::array({"--first", "two words", "$(touch pwned)"}));
}

}  // namespace
}  // namespace kinlume::e2e
