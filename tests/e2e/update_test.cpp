// The self-update seen from the running program: the console checks at start-up, downloads
// with progress, verifies the signature and hands a verified installer over; a tampered
// package is refused and the window stays usable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "host_process.hpp"
#include "support/linux/debian_package.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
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

// A copy of the test host marked the way the Debian package marks its executable; a
// planted pkexec and apt-get first on its search path, as a program of the user could put
// them in ~/.local/bin. The capturing launcher starts nothing.
struct DebianHost {
  TempDir dir;
  std::string executable = dir.path() + "/kinlume";
  std::string bin = dir.path() + "/bin";

  DebianHost() {
    EXPECT_TRUE(make_debian_executable(executable));
    fs::create_directory(bin);
    for (const char* name : {"pkexec", "apt-get"}) {
      std::ofstream(bin + "/" + name) << "#!/bin/sh\nexit 1\n";
      fs::permissions(bin + "/" + name, fs::perms::owner_all);
    }
  }

  static bool make_debian_executable(const std::string& path) {
    fs::copy_file(KINLUME_TEST_HOST, path, fs::copy_options::overwrite_existing);
    return update::testing::run({KINLUME_MARK_PACKAGE_KIND, path, "deb"});
  }
};

// The Debian hand-over end to end: the package's control fields are read, the system's
// installer is named by its fixed paths whatever PATH says, and the program started after
// it is the path it was started by, even once a package upgrade has replaced that file
// while it ran. Started again with the same version still on offer (the installation did
// not take), the program does not hand it over again on its own.
TEST(Update, DebianPackageIsHandedToTheSystemsPackageInstaller) {
  TestCa ca;
  HttpsServer server{ca};
  MinisignKey key;
  TempDir data, temp;
  DebianHost debian;
  const Bytes deb = update::testing::built_debian_package("kinlume", "0.2.0-1", 100000);
  const Bytes exe = update::testing::bytes_of("MZ a Windows installer");
  // A build from the Debian package asks for its own key first.
  json manifest = {{"version", "0.2.0"},
                   {"platforms",
                    {{"linux-x86_64-deb", {{"url", server.url("/packages/kinlume_0.2.0_amd64.deb")},
                                           {"signature", key.sign(deb, /*legacy=*/false)}}},
                     {"linux-x86_64", {{"url", server.url("/packages/kinlume-0.2.0.exe")},
                                       {"signature", key.sign(exe, /*legacy=*/false)}}}}}};
  server.route(kManifestPath, HttpsServer::reply(200, manifest.dump()));
  // Held back midway until the running executable has been replaced on disk.
  const auto half = deb.begin() + static_cast<long>(deb.size() / 2);
  server.route("/packages/kinlume_0.2.0_amd64.deb",
               server.stall_midway(std::string(deb.begin(), half), std::string(half, deb.end())));
  server.route("/packages/kinlume-0.2.0.exe",
               HttpsServer::reply(200, std::string(exe.begin(), exe.end()), "application/octet-stream"));
  json section = {{"endpoints", {server.url("/api/updates/parent/{{target}}/{{arch}}/{{current_version}}")}},
                  {"pubkey", key.public_key_base64()}};
  const HostOptions options{.executable = debian.executable,
                            .data_home = data.path(),
                            .args = {"--first", "two words", "$(touch pwned)"},
                            .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                                    {"KINLUME_TEST_CA_FILE", ca.pem_file().string()},
                                    {"KINLUME_TEST_LAUNCH_LOG", temp.path() + "/launch.json"},
                                    {"TMPDIR", temp.path()},
                                    {"PATH", debian.bin + ":/usr/bin:/bin"}}};

  HostProcess host(options);
  // The automatic check at start found the update and the download is under way.
  for (int i = 0; i < 1200 && server.count("/packages/kinlume_0.2.0_amd64.deb") == 0; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(server.count("/packages/kinlume_0.2.0_amd64.deb"), 1u) << host.stderr_text();
  // What a package upgrade does to the running program: a new file renamed over its path.
  ASSERT_TRUE(DebianHost::make_debian_executable(debian.executable + ".new"));
  fs::rename(debian.executable + ".new", debian.executable);
  server.release();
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
  EXPECT_EQ(launch["program"], "/usr/bin/pkexec");
  EXPECT_EQ(launch["args"],
            json::array({"/usr/bin/apt-get", "install", "--reinstall", "--no-remove", "-y", package.string()}));
  EXPECT_EQ(launch["then"]["program"], debian.executable);
  EXPECT_EQ(launch["then"]["args"], json::array({"--first", "two words", "$(touch pwned)"}));
  EXPECT_EQ(server.count("/packages/kinlume_0.2.0_amd64.deb"), 1u);

  // The installer did nothing (the executable still reports 0.1.0): the program comes back
  // with 0.2.0 still on offer, and must not ask for the password again by itself.
  fs::remove(temp.path() + "/launch.json");
  HostProcess again(options);
  enter_demo(again);
  ASSERT_TRUE(again.wait_for(kUpdateText + " === 'Версия 0.2.0 не установилась. Нажмите «Проверить», чтобы попробовать снова'",
                             60s))
      << again.eval("return " + kUpdateText + ";");
  EXPECT_EQ(server.count("/packages/kinlume_0.2.0_amd64.deb"), 1u);
  EXPECT_FALSE(fs::exists(temp.path() + "/launch.json"));
  EXPECT_TRUE(again.wait_for("!document.querySelector('.update-box button').disabled"));
  again.close_window();
  EXPECT_EQ(again.wait_exit(), 0);
}

// Closing the window while a package is finishing its download or its signature is being
// checked must never start an installer afterwards. Each run holds the package's last bytes
// back, lets them go, and closes the window at a random moment after them, while the
// verification of the whole (legacy form) or of its digest (prehashed form) runs; a run may
// hand over before the window goes, but an installer started once the window has gone is a
// fault. Before the hand-over asked whether the program was ending, most legacy runs
// started the installer after the window had gone.
TEST(Update, EndingWhileAPackageIsVerifiedNeverStartsAnInstaller) {
  constexpr int kRuns = 16;
  TestCa ca;
  HttpsServer server{ca};
  MinisignKey key;
  Bytes package = update::testing::bytes_of("MZ");
  for (std::size_t i = 0; i < (32u << 20); ++i) package.push_back(static_cast<std::uint8_t>(i * 13 + (i >> 12)));
  const std::string legacy = key.sign(package, /*legacy=*/true);
  const std::string prehashed = key.sign(package, /*legacy=*/false);
  const std::size_t tail = 64 * 1024;
  const std::string head_part(package.begin(), package.end() - static_cast<long>(tail));
  const std::string tail_part(package.end() - static_cast<long>(tail), package.end());

  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool at_tail = false;
    bool released = false;
    bool sent = false;
  };
  std::mt19937 random(std::random_device{}());
  int before_close = 0;
  int without_installer = 0;
  std::string faults;
  for (int run = 0; run < kRuns; ++run) {
    const bool is_legacy = run % 2 == 0;
    const int delay_ms = std::uniform_int_distribution<int>(0, is_legacy ? 250 : 40)(random);
    SCOPED_TRACE("run " + std::to_string(run));
    auto gate = std::make_shared<Gate>();
    const std::string path = "/packages/run-" + std::to_string(run) + ".exe";
    server.route(path, [gate, &head_part, &tail_part](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          head_part.size() + tail_part.size(), "application/octet-stream",
          [gate, &head_part, &tail_part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < head_part.size()) return sink.write(head_part.data() + offset, head_part.size() - offset);
            std::unique_lock lock(gate->mutex);
            gate->at_tail = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->released; });
            const std::size_t at = offset - head_part.size();
            const bool written = sink.write(tail_part.data() + at, tail_part.size() - at);
            gate->sent = true;
            gate->changed.notify_all();
            return written;
          });
    });
    json manifest = {{"version", "0.2.0"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", server.url(path)}, {"signature", is_legacy ? legacy : prehashed}}}}}};
    const std::string manifest_path = "/manifest-" + std::to_string(run);
    server.route(manifest_path, HttpsServer::reply(200, manifest.dump()));
    json section = {{"endpoints", {server.url(manifest_path)}}, {"pubkey", key.public_key_base64()}};
    TempDir data, temp;
    HostProcess host({.data_home = data.path(),
                      .env = {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                              {"KINLUME_TEST_CA_FILE", ca.pem_file().string()},
                              {"KINLUME_TEST_LAUNCH_LOG", temp.path() + "/launch.json"},
                              {"TMPDIR", temp.path()}}});
    {
      std::unique_lock lock(gate->mutex);
      ASSERT_TRUE(gate->changed.wait_for(lock, 90s, [&] { return gate->at_tail; })) << host.stderr_text();
      gate->released = true;
      gate->changed.notify_all();
      ASSERT_TRUE(gate->changed.wait_for(lock, 30s, [&] { return gate->sent; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    host.close_window();
    // The moment the window is seen gone (always after it went).
    for (int i = 0; i < 30000 && windows_of(host.pid()) > 0; ++i) std::this_thread::sleep_for(1ms);
    const auto gone = std::chrono::steady_clock::now().time_since_epoch();
    const auto code = host.wait_exit(60s);
    EXPECT_EQ(code, std::optional<int>(0)) << host.stderr_text();

    const std::string log = temp.path() + "/launch.json";
    if (!fs::exists(log)) {
      ++without_installer;
      continue;
    }
    const json launch = json::parse(std::ifstream(log));
    const auto started = std::chrono::nanoseconds(launch["steady_ns"].get<std::int64_t>());
    if (started > gone) {
      faults += "run " + std::to_string(run) + (is_legacy ? " (legacy, " : " (prehashed, ") +
                std::to_string(delay_ms) + " ms): the installer started " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(started - gone).count()) +
                " ms after the window had gone\n";
    } else {
      ++before_close;
    }
  }
  std::cout << before_close << " runs handed over before the window went, " << without_installer
            << " ended without an installer\n";
  EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace kinlume::e2e
