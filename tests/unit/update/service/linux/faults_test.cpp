// A hostile or broken update server, seen through the updater's commands as the page
// calls them: every fault ends the command with its error text, the download's channel
// gets only the events sent so far, the page's resource table keeps only what it had, and
// nothing reaches the temporary folder. One row for each way a fault meets the service;
// every wording of every fault, on both HTTP stacks, is the HTTP client's fault table's
// (tests/unit/update/http/fault_table.hpp).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_invocation.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
#include "unit/update/test_files.hpp"
#include "update/service/updater_service.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FakeInvocation;
using test_support::HttpsServer;
using test_support::TestCa;
using testing::Bytes;
using testing::MinisignKey;
using testing::TempDir;

// The events of a download in short form: "Started(15) Progress Finished", one word
// for a run of Progress events.
std::string summary(const std::vector<json>& messages) {
  std::string out;
  for (const json& message : messages) {
    const std::string event = message.at("event");
    std::string word = event;
    if (event == "Started") word += "(" + message.at("data").at("contentLength").dump() + ")";
    if (event == "Progress" && out.ends_with("Progress")) continue;
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// What an error must look like: its start and a part of the rest (libcurl's wording).
struct Expected {
  std::string starts;
  std::string contains;
};

void expect_error(const std::string& outcome, const Expected& expected) {
  EXPECT_TRUE(outcome.starts_with("error " + expected.starts)) << outcome;
  EXPECT_NE(outcome.find(expected.contains), std::string::npos)
      << outcome << "\n  should contain: " << expected.contains;
}

// The highest virtual size this process has had, in KiB.
long peak_virtual_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
  }
  return -1;
}

class UpdateFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // One malloc arena: the test servers' many threads would otherwise each reserve one
    // of their own, and the virtual-size figure below would measure them.
    ::mallopt(M_ARENA_MAX, 1);
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The updater service with one endpoint, as the start-up hook registers it; starting
  // an installer and ending the process are recorded instead.
  std::shared_ptr<UpdaterService> service(const std::string& endpoint, bool insecure = false) {
    UpdaterContext context;
    context.limits = limits_;
    context.identity = windows_identity("0.1.0");
    context.app_name = "Kinlume";
    context.args = {"/opt/kinlume/kinlume"};
    context.executable_path = [] { return Result<std::string>(std::string("/opt/kinlume/k")); };
    context.extra_ca_file = ca_.pem_file().string();
    context.launcher = [this](const std::string& program, const std::string&) {
      launches_.push_back(program);
      return Result<void>{};
    };
    context.exit_process = [this](int code) { exits_.push_back(code); };
    json section = {{"endpoints", {endpoint}},
                    {"pubkey", key_.public_key_base64()},
                    {"dangerousInsecureTransportProtocol", insecure}};
    auto created = UpdaterService::create(section.dump(), std::move(context));
    EXPECT_TRUE(created.ok()) << created.error();
    return *created;
  }

  // A pending update as a check leaves it, for a package at `url`.
  bridge::Rid add_pending(const UpdaterService& updater, const std::string& url) {
    auto update = std::make_shared<PendingUpdate>();
    update->current_version = "0.1.0";
    update->version = "0.2.0";
    update->download_url = url;
    update->signature = key_.sign(package_, false);
    update->pubkey = updater.config().pubkey;
    update->http.extra_ca_file = ca_.pem_file().string();
    update->http.insecure_transport = updater.config().dangerous_insecure_transport_protocol;
    update->http.connect_limit = limits_.connect;
    update->http.stall_limit = limits_.stall;
    update->http.max_body = limits_.package_bytes;
    return table_->add(update);
  }

  std::unique_ptr<FakeInvocation> invoke(UpdaterService& updater, const std::string& command,
                                         json args) {
    auto invocation = std::make_unique<FakeInvocation>(command, std::move(args), table_);
    updater.invoke(*invocation);
    return invocation;
  }

  std::vector<fs::path> written() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) out.push_back(e.path());
    return out;
  }

  std::string manifest(const std::string& package_url) const {
    return json{
        {"version", "0.2.0"}, {"url", package_url}, {"signature", key_.sign(package_, false)}}
        .dump();
  }

  // Shorter than the program's, so that a silent server is given up on within seconds;
  // the caps are the program's for the manifest and small for the package.
  const TransferLimits limits_{.connect = std::chrono::milliseconds(2000),
                               .stall = std::chrono::seconds(2),
                               .manifest_bytes = TransferLimits{}.manifest_bytes,
                               .package_bytes = 1 << 20};
  // Made before TMPDIR points at tmp_, like every file the fixture itself needs.
  MinisignKey key_;
  TestCa ca_;
  TestCa stranger_{"Kinlume Untrusted CA"};  // an authority the updater does not trust
  TempDir tmp_;
  std::optional<std::string> old_tmpdir_;
  const Bytes package_ = testing::bytes_of(std::string(40000, 'p').insert(0, "MZ"));
  std::shared_ptr<bridge::ResourceTable> table_ = std::make_shared<bridge::ResourceTable>();
  std::vector<std::string> launches_;
  std::vector<int> exits_;
};

TEST_F(UpdateFaults, EveryServerFaultEndsInItsErrorAndWritesNothing) {
  HttpsServer server(ca_);
  const std::string whole(package_.begin(), package_.end());
  server.route("/package", HttpsServer::reply(200, whole, "application/octet-stream"));
  server.route("/manifest", HttpsServer::reply(200, manifest(server.url("/package"))));
  // Thirty redirects in a row, each to the next; the last would answer.
  for (int i = 0; i < 30; ++i) {
    server.route("/hop/" + std::to_string(i),
                 HttpsServer::redirect("/hop/" + std::to_string(i + 1)));
  }
  server.route("/hop/30", HttpsServer::reply(200, whole, "application/octet-stream"));
  server.route("/dropped", HttpsServer::drop_body(whole.substr(0, 20000), whole.size()));
  // A Content-Length that does not match the body: above it (the server sends a body of
  // 1000 bytes, claims 40002 and closes), and below it (the client reads no further).
  server.route("/long-claim", HttpsServer::drop_body(whole.substr(0, 1000), 40002));
  server.route("/short-claim", HttpsServer::raw_length(200, whole, "1000"));
  server.route("/short-manifest",
               HttpsServer::raw_length(200, manifest(server.url("/package")), "20"));
  server.route("/huge-claim", HttpsServer::drop_body(whole.substr(0, 1000), 5368709120));
  // A redirect to a local file (refused as the configuration says), and bodies that never
  // end: one as fast as it goes, one in small pieces every 50 ms, which the no-progress
  // limit never ends.
  server.route("/to-file", HttpsServer::redirect("file:///etc/passwd"));
  // Stalled answers hold their connection until released; they get a server of their own.
  HttpsServer staller(ca_);
  staller.route("/stalled-body", staller.stall_body(whole.substr(0, 1000), whole.size()));
  staller.route("/endless", staller.endless(64 * 1024));
  staller.route("/trickle", staller.endless(64, std::chrono::milliseconds(50)));
  // Takes the connection and never answers the TLS handshake.
  test_support::SilentListener silent;
  // TLS: a certificate from an authority that is not trusted, serving the healthy routes.
  HttpsServer untrusted(stranger_);
  untrusted.route("/package", HttpsServer::reply(200, whole, "application/octet-stream"));
  untrusted.route("/manifest", HttpsServer::reply(200, manifest(untrusted.url("/package"))));

  // The healthy server answers both commands: the faults below are the only difference.
  {
    auto updater = service(server.url("/manifest"));
    auto checked = invoke(*updater, "check", json::object());
    EXPECT_NE(checked->outcome().find(R"("version":"0.2.0")"), std::string::npos)
        << checked->outcome();
    auto downloaded = invoke(
        *updater, "download",
        {{"rid", add_pending(*updater, server.url("/package"))}, {"onEvent", "__CHANNEL__:1"}});
    EXPECT_TRUE(downloaded->outcome().starts_with("ok ")) << downloaded->outcome();
    EXPECT_EQ(summary(downloaded->messages()), "Started(40002) Progress Finished");
    table_->clear();
  }

  const std::string kSend = "error sending request for url (";
  const std::string kBody = "error decoding response body: ";
  struct Case {
    std::string name;
    std::string manifest_url;
    std::string package_url;
    std::optional<std::uint64_t> timeout_ms;
    Expected check;
    Expected download;
    std::string events;     // of the download
    bool insecure = false;  // dangerousInsecureTransportProtocol
  };
  const std::vector<Case> cases = {
      {"connection dropped mid-body",
       server.url("/dropped"),
       server.url("/dropped"),
       {},
       {kBody, "transfer closed with 20002 bytes remaining to read"},
       {kBody, "transfer closed with 20002 bytes remaining to read"},
       "Started(40002) Progress"},
      {"thirty redirects",
       server.url("/hop/0"),
       server.url("/hop/0"),
       {},
       {kSend + server.url("/hop/0") + "): ", "Maximum (10) redirects followed"},
       {kSend + server.url("/hop/0") + "): ", "Maximum (10) redirects followed"},
       ""},
      {"Content-Length above the body",
       server.url("/long-claim"),
       server.url("/long-claim"),
       {},
       {kBody, "transfer closed with 39002 bytes remaining to read"},
       {kBody, "transfer closed with 39002 bytes remaining to read"},
       "Started(40002) Progress"},
      // The client stops at the claimed length: the manifest is cut short, and so is the
      // package, whose signature then no longer verifies.
      {"Content-Length below the body",
       server.url("/short-manifest"),
       server.url("/short-claim"),
       {},
       {kBody, "parse error"},
       {"The signature verification failed", ""},
       "Started(1000) Progress Finished"},
      // Refused from the head alone, before any of the body is read.
      {"5 GB Content-Length with little sent",
       server.url("/huge-claim"),
       server.url("/huge-claim"),
       {},
       {kBody, "the body of 5368709120 bytes is larger than the limit of 1 MiB"},
       {kBody, "the body of 5368709120 bytes is larger than the limit of 1 MiB"},
       ""},
      {"a body that never ends",
       staller.url("/endless"),
       staller.url("/endless"),
       {},
       {kBody, "the body is larger than the limit of 1 MiB"},
       {kBody, "the body is larger than the limit of 1 MiB"},
       "Started(null) Progress"},
      {"redirect to a file",
       server.url("/to-file"),
       server.url("/to-file"),
       {},
       {kSend + server.url("/to-file") + "): ",
        "refused to follow the redirect to `file:///etc/passwd`: only https is followed"},
       {kSend + server.url("/to-file") + "): ",
        "refused to follow the redirect to `file:///etc/passwd`: only https is followed"},
       ""},
      {"redirect to a file, insecure transport allowed",
       server.url("/to-file"),
       server.url("/to-file"),
       {},
       {kSend + server.url("/to-file") + "): ", "only http and https are followed"},
       {kSend + server.url("/to-file") + "): ", "only http and https are followed"},
       "",
       true},
      {"certificate from an untrusted authority",
       untrusted.url("/manifest"),
       untrusted.url("/package"),
       {},
       {kSend + untrusted.url("/manifest") + "): ", "unable to get local issuer certificate"},
       {kSend + untrusted.url("/package") + "): ", "unable to get local issuer certificate"},
       ""},
      {"server stalls mid-body, past the time limit",
       staller.url("/stalled-body"),
       staller.url("/stalled-body"),
       400,
       {kBody, "timed out"},
       {kBody, "timed out"},
       "Started(40002) Progress"},
      // Without a time limit: the connect and no-progress limits end them.
      {"server never completes the TLS handshake",
       silent.url("/manifest"),
       silent.url("/package"),
       {},
       {kSend + silent.url("/manifest") + "): no connection within 2 s", ""},
       {kSend + silent.url("/package") + "): no connection within 2 s", ""},
       ""},
      {"server stalls mid-body",
       staller.url("/stalled-body"),
       staller.url("/stalled-body"),
       {},
       {kBody + "no data received for 2 s", ""},
       {kBody + "no data received for 2 s", ""},
       "Started(40002) Progress"},
      // The longest time limit a page can give is no limit in practice: the no-progress
      // limit still ends the stall, and still says so.
      {"server stalls mid-body, with the longest time limit",
       staller.url("/stalled-body"),
       staller.url("/stalled-body"),
       std::numeric_limits<std::uint64_t>::max(),
       {kBody + "no data received for 2 s", ""},
       {kBody + "no data received for 2 s", ""},
       "Started(40002) Progress"},
      // Bytes keep coming, so only the given time limit can end the whole request (it is
      // shorter than the no-progress limit, so which one ends it is never a race).
      {"server trickles past the time limit",
       staller.url("/trickle"),
       staller.url("/trickle"),
       1500,
       {kBody, "Operation timed out after"},
       {kBody, "Operation timed out after"},
       "Started(null) Progress"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto updater = service(c.manifest_url, c.insecure);
    const std::size_t hops = server.count("/hop/0") + server.count("/hop/10") +
                             server.count("/hop/11") + server.count("/hop/30");
    // Unsigned, as the bridge's parser gives every non-negative number to the commands.
    json timeout = c.timeout_ms ? json{{"timeout", *c.timeout_ms}} : json::object();

    // The check: its error, and no pending update left behind.
    auto checked = invoke(*updater, "check", timeout);
    expect_error(checked->outcome(), c.check);
    EXPECT_EQ(table_->size(), 0u);

    // Both download commands: their error, the events sent so far, the pending update
    // still there and nothing added, nothing written, started or ended.
    for (const std::string command : {"download", "download_and_install"}) {
      SCOPED_TRACE(command);
      const auto rid = add_pending(*updater, c.package_url);
      json args = {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}};
      args.update(timeout);
      const long peak_before = peak_virtual_kib();
      auto downloaded = invoke(*updater, command, args);
      expect_error(downloaded->outcome(), c.download);
      EXPECT_EQ(summary(downloaded->messages()), c.events);
      // A claimed length is never trusted with an allocation before the bytes come.
      EXPECT_LT(peak_virtual_kib() - peak_before, 256L * 1024);
      EXPECT_EQ(table_->size(), 1u);
      EXPECT_TRUE(table_->get<PendingUpdate>(rid).ok());
      table_->clear();
    }
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(launches_.empty());
    EXPECT_TRUE(exits_.empty());
    if (c.name == "thirty redirects") {
      // Three requests, each cut at the tenth redirect: /hop/0 to /hop/10, never beyond.
      const std::size_t now = server.count("/hop/0") + server.count("/hop/10") +
                              server.count("/hop/11") + server.count("/hop/30");
      EXPECT_EQ(now - hops, 6u);
      EXPECT_EQ(server.count("/hop/11"), 0u);
    }
  }
  staller.release();
}

TEST_F(UpdateFaults, HandlesOutOfRangeOrOfAnotherTypeNameNoUpdate) {
  HttpsServer server(ca_);
  const std::string whole(package_.begin(), package_.end());
  server.route("/package", HttpsServer::reply(200, whole, "application/octet-stream"));
  auto updater = service(server.url("/manifest"));
  const auto rid = add_pending(*updater, server.url("/package"));
  ASSERT_EQ(rid, 1u);

  // Each of these would become handle 1 under a plain cast to 32 bits.
  const std::string range = "expected an integer from 0 to 4294967295, got ";
  struct Case {
    json rid;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {4294967297ull, range + "4294967297"},
      {json::parse("-4294967295"), range + "-4294967295"},
      {json::parse("1.5"), range + "1.5"},
      {json::parse("1e300"), range + "1e+300"},
      {true, "type must be number, but is boolean"},
      {"1", "type must be number, but is string"},
  };
  for (const std::string command : {"download", "download_and_install"}) {
    for (const Case& c : cases) {
      auto answer = invoke(*updater, command, {{"rid", c.rid}, {"onEvent", "__CHANNEL__:1"}});
      EXPECT_EQ(answer->outcome(),
                "error invalid args `rid` for command `" + command + "`: " + c.reason);
    }
    auto installed = invoke(*updater, "install", {{"updateRid", 1}, {"bytesRid", 4294967297ull}});
    EXPECT_EQ(installed->outcome(),
              "error invalid args `bytesRid` for command `install`: " + range + "4294967297");
  }
  EXPECT_EQ(server.count("/package"), 0u);
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(launches_.empty());
}

}  // namespace
}  // namespace kinlume::update
