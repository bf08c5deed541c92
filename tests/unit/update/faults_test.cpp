// A hostile or broken update server, seen through the updater's commands as the page
// calls them: every fault ends the command with its error text, the page's resource
// table keeps only what it had, and nothing reaches the temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/https_server.hpp"
#include "support/test_ca.hpp"
#include "test_files.hpp"
#include "update/service/updater_service.hpp"

namespace kinlume::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::HttpsServer;
using test_support::TestCa;
using testing::Bytes;
using testing::MinisignKey;
using testing::TempDir;

class Answer : public bridge::Responder {
 public:
  void resolve(json value) override { finish("ok " + value.dump()); }
  void reject(std::string message) override { finish("error " + message); }
  // "ok <json>" or "error <text>"; "unanswered" when no answer came; "answered twice"
  // when a second one did.
  std::string outcome() const {
    std::lock_guard lock(mutex_);
    if (answers_ > 1) return "answered twice";
    return answers_ == 0 ? "unanswered" : outcome_;
  }

 private:
  void finish(std::string outcome) {
    std::lock_guard lock(mutex_);
    if (++answers_ == 1) outcome_ = std::move(outcome);
  }
  mutable std::mutex mutex_;
  int answers_ = 0;
  std::string outcome_;
};

// The events of a download in short form: "Started(15) Progress Finished", one word
// for a run of Progress events.
class Events : public bridge::Channel {
 public:
  void send(json message) override {
    std::lock_guard lock(mutex_);
    const std::string event = message.at("event");
    std::string word = event;
    if (event == "Started") word += "(" + message.at("data").at("contentLength").dump() + ")";
    if (event == "Progress" && summary_.ends_with("Progress")) return;
    summary_ += (summary_.empty() ? "" : " ") + word;
  }
  std::string summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
  }

 private:
  mutable std::mutex mutex_;
  std::string summary_;
};

class PageCall : public bridge::Invocation {
 public:
  PageCall(std::string command, json args, std::shared_ptr<bridge::ResourceTable> table)
      : command_(std::move(command)), args_(std::move(args)), table_(std::move(table)) {}
  const std::string& command() const override { return command_; }
  const json& args() const override { return args_; }
  std::shared_ptr<bridge::Responder> responder() const override { return answer_; }
  std::shared_ptr<bridge::ResourceTable> resources() const override { return table_; }
  Result<std::shared_ptr<bridge::Channel>> channel(std::string_view key) override {
    if (!args_.contains(std::string(key))) return bridge::invalid_args(key, command_, "missing");
    return std::shared_ptr<bridge::Channel>(events_);
  }
  std::string outcome() const { return answer_->outcome(); }
  std::string events() const { return events_->summary(); }

 private:
  std::string command_;
  json args_;
  std::shared_ptr<bridge::ResourceTable> table_;
  std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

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
  std::shared_ptr<UpdaterService> service(const std::string& endpoint) {
    UpdaterContext context;
    context.identity = windows_identity("0.1.0");
    context.app_name = "Kinlume";
    context.args = {"/opt/kinlume/kinlume"};
    context.executable_path = [] { return Result<std::string>(std::string("/opt/kinlume/k")); };
    context.extra_ca_file = ca_.pem_file().string();
    context.launcher = [this](const std::string& program, const std::vector<std::string>&) {
      launches_.push_back(program);
      return Result<void>{};
    };
    context.exit_process = [this](int code) { exits_.push_back(code); };
    json section = {{"endpoints", {endpoint}}, {"pubkey", key_.public_key_base64()}};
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
    return table_->add(update);
  }

  std::unique_ptr<PageCall> invoke(UpdaterService& updater, const std::string& command, json args) {
    auto invocation = std::make_unique<PageCall>(command, std::move(args), table_);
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
  // Stalled answers hold their connection until released; they get a server of their own.
  HttpsServer staller(ca_);
  staller.route("/stalled-head", staller.stall_then(HttpsServer::reply(200, whole)));
  staller.route("/stalled-body", staller.stall_body(whole.substr(0, 1000), whole.size()));
  // TLS: a certificate for another host name, a lapsed one, and one from an authority
  // that is not trusted. Each serves the healthy routes.
  HttpsServer other_host(ca_.issue({"updates.example.net"}, {}));
  HttpsServer expired(ca_.issue_expired());
  HttpsServer untrusted(stranger_);
  for (HttpsServer* s : {&other_host, &expired, &untrusted}) {
    s->route("/package", HttpsServer::reply(200, whole, "application/octet-stream"));
    s->route("/manifest", HttpsServer::reply(200, manifest(s->url("/package"))));
  }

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
    EXPECT_EQ(downloaded->events(), "Started(40002) Progress Finished");
    table_->clear();
  }

  const std::string kSend = "error sending request for url (";
  const std::string kBody = "error decoding response body: ";
  struct Case {
    std::string name;
    std::string manifest_url;
    std::string package_url;
    std::optional<int> timeout_ms;
    Expected check;
    Expected download;
    std::string events;  // of the download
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
      {"5 GB Content-Length with little sent",
       server.url("/huge-claim"),
       server.url("/huge-claim"),
       {},
       {kBody, "transfer closed with 5368708120 bytes remaining to read"},
       {kBody, "transfer closed with 5368708120 bytes remaining to read"},
       "Started(5368709120) Progress"},
      {"certificate for another host name",
       other_host.url("/manifest"),
       other_host.url("/package"),
       {},
       {kSend + other_host.url("/manifest") + "): ", "subject name"},
       {kSend + other_host.url("/package") + "): ", "subject name"},
       ""},
      {"expired certificate",
       expired.url("/manifest"),
       expired.url("/package"),
       {},
       {kSend + expired.url("/manifest") + "): ", "certificate has expired"},
       {kSend + expired.url("/package") + "): ", "certificate has expired"},
       ""},
      {"certificate from an untrusted authority",
       untrusted.url("/manifest"),
       untrusted.url("/package"),
       {},
       {kSend + untrusted.url("/manifest") + "): ", "unable to get local issuer certificate"},
       {kSend + untrusted.url("/package") + "): ", "unable to get local issuer certificate"},
       ""},
      {"server stalls before answering, past the time limit",
       staller.url("/stalled-head"),
       staller.url("/stalled-head"),
       400,
       {kSend + staller.url("/stalled-head") + "): ", "timed out"},
       {kSend + staller.url("/stalled-head") + "): ", "timed out"},
       ""},
      {"server stalls mid-body, past the time limit",
       staller.url("/stalled-body"),
       staller.url("/stalled-body"),
       400,
       {kBody, "timed out"},
       {kBody, "timed out"},
       "Started(40002) Progress"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto updater = service(c.manifest_url);
    const std::size_t hops = server.count("/hop/0") + server.count("/hop/10") +
                             server.count("/hop/11") + server.count("/hop/30");
    // Unsigned, as the bridge's parser gives every non-negative number to the commands.
    json timeout =
        c.timeout_ms ? json{{"timeout", static_cast<unsigned>(*c.timeout_ms)}} : json::object();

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
      EXPECT_EQ(downloaded->events(), c.events);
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
