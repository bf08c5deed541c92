// The update driver (kinlume-update-driver) against a local HTTPS server: a signed package
// is downloaded with its progress events and handed over to a real installer, which runs
// with the driver's own arguments as relaunch arguments; a package signed with another
// key, a changed trusted comment, a redirect to http and a server gone silent leave no
// file behind and start nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
#include "unit/update/test_files.hpp"

extern char** environ;

namespace kinlume::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::HttpsServer;
using test_support::TestCa;
using update::testing::Bytes;
using update::testing::MinisignKey;
using update::testing::TempDir;

const char* kManifestPath = "/api/updates/parent/linux/x86_64/0.1.0";
const char* kPackagePath = "/packages/kinlume-0.2.0.zip";

// What the driver printed and how it ended.
struct DriverRun {
  int exit_code = -1;
  std::vector<std::string> lines;
  std::string stderr_text;
};

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the driver with `args` and the environment of this process, `env` replacing any
// variable of the same name (the first of two would be the one read: a TMPDIR of whoever
// started the tests would send the driver's update folder there, out of the test's reach).
DriverRun run_driver(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const fs::path& output_dir) {
  std::vector<std::string> argv = {KINLUME_UPDATE_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& pair) {
      return entry.starts_with(pair.first + "=");
    });
    if (!replaced) envp.push_back(entry);
  }
  for (const auto& [name, value] : env) envp.push_back(name + "=" + value);
  std::vector<char*> argv_c, envp_c;
  for (auto& a : argv) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  for (auto& e : envp) envp_c.push_back(e.data());
  envp_c.push_back(nullptr);

  const fs::path out = output_dir / "stdout", err = output_dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  DriverRun run;
  const int spawned = posix_spawn(&pid, argv_c[0], &actions, nullptr, argv_c.data(), envp_c.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.lines = lines_of(out);
  run.stderr_text = text_of(err);
  return run;
}

// A signature whose trusted comment (line 3 of the signature file) was changed after
// signing.
std::string with_changed_trusted_comment(const std::string& signature_base64) {
  std::vector<unsigned char> decoded(signature_base64.size());
  std::size_t length = 0;
  if (sodium_base642bin(decoded.data(), decoded.size(), signature_base64.data(), signature_base64.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  std::string text(decoded.begin(), decoded.begin() + static_cast<long>(length));
  const std::string from = "trusted comment: timestamp:1", to = "trusted comment: timestamp:2";
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no trusted comment");
  text.replace(at, from.size(), to);
  return update::testing::base64(text);
}

// The test server, the key, a private temporary folder for the driver, and an installer
// (a script inside a signed ZIP package) that writes the arguments it was started with,
// one per line, to a start log.
struct DriverFixture {
  TestCa ca;
  HttpsServer server{ca};
  MinisignKey key;
  TempDir temp, output;
  fs::path start_log = output.path() / "started";
  Bytes package = update::testing::make_zip(
      {{"setup.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + start_log.string() + ".part'\nmv '" +
                         start_log.string() + ".part' '" + start_log.string() + "'\n"},
       {"readme.txt", std::string(300000, 'k')}});

  void offer(const std::string& url, const std::string& signature) {
    json manifest = {{"version", "0.2.0"},
                     {"notes", "Исправления"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    server.route(kManifestPath, HttpsServer::reply(200, manifest.dump()));
  }
  void serve_package() {
    server.route(kPackagePath,
                 HttpsServer::reply(200, std::string(package.begin(), package.end()), "application/zip"));
  }

  DriverRun run(const std::vector<std::string>& args = {}) {
    json section = {{"endpoints", {server.url("/api/updates/parent/{{target}}/{{arch}}/{{current_version}}")}},
                    {"pubkey", key.public_key_base64()},
                    {"windows", {{"installMode", "passive"}}}};
    return run_driver(args,
                      {{"KINLUME_TEST_UPDATER_SECTION", section.dump()},
                       {"KINLUME_TEST_CA_FILE", ca.pem_file().string()},
                       {"KINLUME_TEST_STALL_SECONDS", "1"},
                       {"TMPDIR", temp.path().string()}},
                      output.path());
  }

  // Everything the driver left in its temporary folder.
  std::vector<fs::path> left_behind() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) out.push_back(entry.path());
    return out;
  }
};

TEST(UpdateDriver, SignedPackageIsHandedOverWithTheDriversArgumentsAndEndsWithZero) {
  DriverFixture f;
  f.offer(f.server.url(kPackagePath), f.key.sign(f.package, /*legacy=*/false));
  f.serve_package();
  const std::vector<std::string> args = {"two words", "say \"hi\"", "trailing\\", "", "--mode=x"};
  DriverRun run = f.run(args);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;

  // The page's events, each on a line: Started with the length, Progress adding up to it,
  // then Finished, and nothing after the hand-over.
  ASSERT_GE(run.lines.size(), 3u) << run.stderr_text;
  const json started = json::parse(run.lines.front());
  EXPECT_EQ(started, (json{{"event", "Started"}, {"data", {{"contentLength", f.package.size()}}}}));
  const json finished = {{"event", "Finished"}};
  EXPECT_EQ(json::parse(run.lines.back()), finished);
  std::size_t received = 0;
  for (std::size_t i = 1; i + 1 < run.lines.size(); ++i) {
    const json progress = json::parse(run.lines[i]);
    ASSERT_EQ(progress["event"], "Progress") << run.lines[i];
    received += progress["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, f.package.size());

  // The installer runs detached; its start log appears once it has (a bound only
  // against hanging).
  for (int i = 0; i < 600 && !fs::exists(f.start_log); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(f.start_log)) << "the installer was not started";
  std::vector<std::string> expected = {"/P", "/R", "/UPDATE", "/ARGS"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(lines_of(f.start_log), expected);
}

// Each refusal: the last line is the error text the page would see, the driver ends with
// 1, and the temporary folder is as empty as before: no package file, no installer, no
// update folder, and the installer never ran.
struct Refusal {
  const char* name;
  const char* expected_text;  // the last line begins with it
  void (*prepare)(DriverFixture&);
};

const Refusal kRefusals[] = {
    {"another key", "The signature was created with a different key than the one provided",
     [](DriverFixture& f) {
       MinisignKey other;
       f.offer(f.server.url(kPackagePath), other.sign(f.package, /*legacy=*/false));
       f.serve_package();
     }},
    {"changed trusted comment", "The signature verification failed",
     [](DriverFixture& f) {
       f.offer(f.server.url(kPackagePath),
               with_changed_trusted_comment(f.key.sign(f.package, /*legacy=*/false)));
       f.serve_package();
     }},
    {"redirect to http", "error sending request for url (",
     [](DriverFixture& f) {
       f.offer(f.server.url("/to-http"), f.key.sign(f.package, /*legacy=*/false));
       f.server.route("/to-http", HttpsServer::redirect(
                                      "http://127.0.0.1:" + std::to_string(f.server.port()) + kPackagePath));
       f.serve_package();
     }},
    {"server gone silent mid-body", "error decoding response body: no data received for 1 s",
     [](DriverFixture& f) {
       f.offer(f.server.url(kPackagePath), f.key.sign(f.package, /*legacy=*/false));
       const std::string bytes(f.package.begin(), f.package.end());
       f.server.route(kPackagePath, f.server.stall_body(bytes.substr(0, bytes.size() / 2), bytes.size(),
                                                        "application/zip"));
     }},
};

TEST(UpdateDriver, RefusedPackagesLeaveNoFileAndStartNothing) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    DriverFixture f;
    refusal.prepare(f);
    DriverRun run = f.run({"--relaunch"});
    f.server.release();
    EXPECT_EQ(run.exit_code, 1) << run.stderr_text;
    ASSERT_FALSE(run.lines.empty()) << run.stderr_text;
    EXPECT_TRUE(run.lines.back().starts_with(refusal.expected_text)) << run.lines.back();
    EXPECT_TRUE(f.left_behind().empty()) << f.left_behind().front();
    EXPECT_FALSE(fs::exists(f.start_log));
  }
}

}  // namespace
}  // namespace kinlume::e2e
