#include "update/check/update_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_invocation.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"
#include "update/service/updater_service.hpp"

namespace kinlume::update {
namespace {

using nlohmann::json;
using test_support::ClosingListener;
using test_support::FakeInvocation;
using test_support::HttpsServer;
using test_support::TestCa;

// With the fixture's identity this becomes /api/updates/parent/windows/x86_64/0.1.0; the tests
// register routes for the filled form, so a placeholder left as it is would miss them.
const std::string kTemplate = "/api/updates/parent/{{target}}/{{arch}}/{{current_version}}";

// The one platform entry is the plain windows-x86_64 key, which the fixture's identity tries after
// windows-x86_64-nsis. The version also goes into the notes, so a test can tell the text as
// written ("v0.2.0") from the parsed version ("0.2.0").
json manifest(const std::string& version) {
  return {{"version", version},
          {"notes", "notes of " + version},
          {"pub_date", "2024-05-01T10:00:00.500Z"},
          {"platforms",
           {{"windows-x86_64", {{"url", "https://dl.test/kinlume.exe"}, {"signature", "sig"}}}}}};
}

class UpdateCheck : public ::testing::Test {
 protected:
  // The identity is a Windows one although the test runs on Linux: it decides the platform keys
  // and the template values, so the manifests here carry Windows entries. Each call returns a
  // fresh context, which a test may edit without affecting the next check.
  UpdaterContext context() const {
    UpdaterContext c;
    c.identity = windows_identity("0.1.0");
    c.app_name = "Kinlume";
    c.args = {"/opt/kinlume/kinlume", "--flag"};
    c.executable_path = [] { return Result<std::string>(std::string("/opt/kinlume/kinlume")); };
    // Without this file the checker refuses the fixture server's certificate, as the certificate
    // test shows by clearing it.
    c.extra_ca_file = ca_.pem_file().string();
    return c;
  }

  // Goes through the real configuration reader, so endpoints are held to its rules too. A failure
  // is recorded with EXPECT because ASSERT can't be used in a function that returns a value; the
  // empty configuration then lets the test carry on to its own assertions.
  static UpdaterConfig config(const std::vector<std::string>& endpoints) {
    json section = {{"endpoints", endpoints}, {"pubkey", "key"}};
    auto c = read_updater_config(section.dump());
    EXPECT_TRUE(c.ok()) << c.error();
    return c.ok() ? *c : UpdaterConfig{};
  }

  Result<std::optional<PendingUpdate>> check(const std::vector<std::string>& endpoints,
                                             const CheckOptions& options = {}) const {
    return check_for_update(config(endpoints), context(), options);
  }

  // Builds an https URL on a port that was free when asked for, so connecting fails before TLS or
  // HTTP is reached.
  std::string refused_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(test_support::unused_port()) + path;
  }

  // Must stay declared before the server: members are built in this order, and the server is
  // constructed from the authority.
  TestCa ca_;
  HttpsServer server_{ca_};
};

// What a check ended with, in one comparable form.
std::string outcome(const Result<std::optional<PendingUpdate>>& r) {
  // The error is tested first because the optional inside exists only on success; likewise the
  // version is read only once the optional is known to be filled.
  if (!r) return "error: " + r.error();
  if (!r->has_value()) return "null";
  return "update " + (*r)->version;
}

// Walks the endpoint list with two-endpoint rows that tell going on from stopping. A failed
// connection, a bad status, a time-out before the answer and an invalid manifest move on to the
// next endpoint; a 204, a valid manifest, an undecodable body and a time-out within the body end
// the check. If no endpoint settles it, the last remembered error is returned. A bad status leaves
// nothing to remember, so 404 then 500 gives the general "Could not fetch" text.
TEST_F(UpdateCheck, FollowsTheEndpointRules) {
  const std::string valid = manifest("0.2.0").dump();
  server_.route("/ok", HttpsServer::reply(200, valid));
  server_.route("/none", HttpsServer::reply(204));
  server_.route("/missing", HttpsServer::reply(404, "no"));
  server_.route("/broken", HttpsServer::reply(500, "boom"));
  server_.route("/not-json", HttpsServer::reply(200, "<html>", "text/html"));
  // Nested far deeper than anything a manifest holds; writing it back would recurse once
  // per level.
  server_.route("/deep", HttpsServer::reply(200, std::string(200000, '[')));
  server_.route("/bad-manifest", HttpsServer::reply(200, R"({"notes":"no version"})"));
  server_.route("/moved", HttpsServer::redirect("/ok"));
  server_.route("/slow", server_.stall_then(HttpsServer::reply(200, valid)));
  server_.route("/slow-body", server_.stall_body(R"({"version":)", 40));
  // The pieces split the JSON between fields, so none of them parses alone and the body has to be
  // joined first. This manifest uses the top-level url and signature, and its version 0.3.0 can't
  // be mistaken for the 0.2.0 of /ok.
  server_.route("/chunks",
                HttpsServer::chunked({R"({"version":"0.3.0",)", R"("url":"https://dl.test/x",)",
                                      R"("signature":"s"})"},
                                     "application/json"));

  const std::string refused = refused_url("/x");
  // Run alone first to learn the connection error on this machine; the row that puts a 404 after
  // the same endpoint then expects that text, which proves the 404 didn't replace it.
  const auto refused_alone = check({refused});
  ASSERT_FALSE(refused_alone.ok());
  // curl's text ends with the time the attempt took, which varies from run to run: the
  // comparison stops before it.
  std::string connect_error = refused_alone.error();
  EXPECT_TRUE(connect_error.starts_with("error sending request for url (" + refused + "): "))
      << connect_error;
  // If the text has no " after ", find returns npos and substr keeps the whole string, so the
  // comparison becomes stricter rather than empty.
  connect_error = connect_error.substr(0, connect_error.find(" after "));

  CheckOptions timeout;
  timeout.timeout =
      std::chrono::milliseconds(1000);  // generous: the answering endpoints must never hit it

  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    CheckOptions options;
    std::string expected;  // exact outcome, or a prefix when `prefix`
    bool prefix = false;
    std::vector<std::string> untouched = {};  // paths that must not have been asked
  };
  // The second endpoint reveals the decision: /ok would turn a stopped check into "update 0.2.0",
  // and /chunks after /ok would give 0.3.0 if a later manifest could win. Rows that must stop also
  // list /ok as untouched, since the outcome alone doesn't show whether it was asked.
  const std::vector<Case> cases = {
      {"204 ends the check though more endpoints follow",
       {server_.url("/none"), server_.url("/ok")},
       {},
       "null",
       false,
       {"/ok"}},
      {"connect failure, then a valid manifest", {refused, server_.url("/ok")}, {}, "update 0.2.0"},
      {"connect failure, then 404 keeps the connection error",
       {refused, server_.url("/missing")},
       {},
       "error: " + connect_error,
       true},
      {"500 alone",
       {server_.url("/broken")},
       {},
       "error: Could not fetch a valid release JSON from the remote"},
      {"404 then 500",
       {server_.url("/missing"), server_.url("/broken")},
       {},
       "error: Could not fetch a valid release JSON from the remote"},
      {"a body that is not JSON ends the check at once, in the reader's words",
       {server_.url("/not-json"), server_.url("/ok")},
       {},
       "error: error decoding response body: parse error at line 1, column 1: syntax error "
       "while parsing value - invalid literal; last read: '<'",
       false,
       {"/ok"}},
      {"a manifest nested 200,000 levels deep ends the check at once",
       {server_.url("/deep"), server_.url("/ok")},
       {},
       "error: error decoding response body: the manifest nests deeper than 64 levels",
       false,
       {"/ok"}},
      {"a manifest error is remembered",
       {server_.url("/bad-manifest"), server_.url("/missing")},
       {},
       "error: missing field `version`"},
      {"a manifest error, then a valid manifest",
       {server_.url("/bad-manifest"), server_.url("/ok")},
       {},
       "update 0.2.0"},
      {"connect failure, then a manifest error: the last one",
       {refused, server_.url("/bad-manifest")},
       {},
       "error: missing field `version`"},
      {"the first valid manifest wins",
       {server_.url("/ok"), server_.url("/chunks")},
       {},
       "update 0.2.0"},
      {"redirects are followed", {server_.url("/moved")}, {}, "update 0.2.0"},
      {"a chunked body", {server_.url("/chunks")}, {}, "update 0.3.0"},
      {"time-out before the answer, then a valid manifest",
       {server_.url("/slow"), server_.url("/ok")},
       timeout,
       "update 0.2.0"},
      {"time-out before the answer is remembered",
       {server_.url("/slow"), server_.url("/missing")},
       timeout,
       "error: error sending request for url (" + server_.url("/slow") + "): ",
       true},
      {"time-out during the body ends the check at once",
       {server_.url("/slow-body"), server_.url("/ok")},
       timeout,
       "error: error decoding response body: ",
       true,
       {"/ok"}},
  };
  for (const auto& c : cases) {
    // The server and its counters are shared by the rows, and earlier ones have already asked for
    // /ok. Each row therefore compares against its own starting count instead of zero.
    std::vector<std::size_t> before;
    for (const auto& path : c.untouched) before.push_back(server_.count(path));
    const std::string got = outcome(check(c.endpoints, c.options));
    if (c.prefix) {
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << "\n  got: " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
    for (std::size_t i = 0; i < c.untouched.size(); ++i) {
      EXPECT_EQ(server_.count(c.untouched[i]), before[i])
          << c.name << ": " << c.untouched[i] << " was asked";
    }
  }
  // Called after the last row because the stalled routes have to stay stalled while the time-out
  // rows run.
  server_.release();
}

// The package comes over https like the manifest, unless the configuration allows
// insecure transport for both: otherwise the headers would go out in the clear.
TEST_F(UpdateCheck, ThePackageURLFollowsTheEndpointsRule) {
  // Changes nothing but the package URL. Version 0.2.0 stays newer than the installed 0.1.0 and
  // the platform entry stays in place, so a refusal can come only from the URL.
  auto with_url = [](const std::string& url) {
    json m = manifest("0.2.0");
    m["platforms"]["windows-x86_64"]["url"] = url;
    return m.dump();
  };
  server_.route("/https", HttpsServer::reply(200, with_url("https://dl.test/kinlume.exe")));
  server_.route("/http", HttpsServer::reply(200, with_url("http://dl.test/kinlume.exe")));
  // URL schemes ignore case, so the upper-case spelling has to be refused like the lower-case one;
  // a plain text comparison against "http" would let it through.
  server_.route("/HTTP", HttpsServer::reply(200, with_url("HTTP://dl.test/kinlume.exe")));
  server_.route("/ftp", HttpsServer::reply(200, with_url("ftp://dl.test/kinlume.exe")));
  const std::string refused =
      "error: The update's download URL must use a secure protocol like `https`.";
  struct Case {
    std::string path;
    bool insecure_allowed;
    std::string outcome;
  };
  // Each http or https row has a twin with the flag turned round: /http is refused without it and
  // gives "update 0.2.0" with it, while /https passes either way.
  const std::vector<Case> cases = {
      {"/https", false, "update 0.2.0"}, {"/http", false, refused},
      {"/HTTP", false, refused},         {"/ftp", false, refused},
      {"/http", true, "update 0.2.0"},   {"/https", true, "update 0.2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.insecure_allowed ? " (insecure allowed)" : ""));
    // Built here because the fixture's helper sets only endpoints and pubkey. The endpoint itself
    // stays https even when insecure transport is allowed, which leaves the package URL as the one
    // thing under test.
    json section = {{"endpoints", {server_.url(c.path)}},
                    {"pubkey", "key"},
                    {"dangerousInsecureTransportProtocol", c.insecure_allowed}};
    auto configured = read_updater_config(section.dump());
    ASSERT_TRUE(configured.ok()) << configured.error();
    EXPECT_EQ(outcome(check_for_update(*configured, context(), {})), c.outcome);
  }
}

// The routes answer 204, so each check ends after one request without an update, and the test
// looks at what the server recorded.
TEST_F(UpdateCheck, FillsTheTemplateAndSendsTheHeaders) {
  server_.route("/api/updates/parent/windows/x86_64/0.1.0", HttpsServer::reply(204));
  server_.route("/api/updates/parent/windows/x86_64/0.1.0%2B5", HttpsServer::reply(204));
  server_.route("/api/updates/parent/custom/x86_64/0.1.0", HttpsServer::reply(204));
  server_.route("/q", HttpsServer::reply(204));

  struct Case {
    const char* name;
    std::string endpoint;
    std::string version;
    // When empty, {{target}} is filled with the identity's "windows". A given value replaces that
    // placeholder alone: the "custom" row still sends x86_64 for the architecture.
    std::optional<std::string> target;
    // The request target as it went over the wire, query included. The plus of 0.1.0+5 must arrive
    // as %2B, since many servers read a bare plus in a query as a space.
    std::string sent_target;
  };
  const std::vector<Case> cases = {
      {"path template", server_.url(kTemplate), "0.1.0", std::nullopt,
       "/api/updates/parent/windows/x86_64/0.1.0"},
      {"build metadata", server_.url(kTemplate), "0.1.0+5", std::nullopt,
       "/api/updates/parent/windows/x86_64/0.1.0%2B5"},
      {"given target", server_.url(kTemplate), "0.1.0", std::string("custom"),
       "/api/updates/parent/custom/x86_64/0.1.0"},
      {"query string",
       server_.url("/q?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}"), "0.1.0+5",
       std::nullopt, "/q?v=0.1.0%2B5&t=windows&a=x86_64&b=nsis"},
  };
  for (const auto& c : cases) {
    UpdaterContext ctx = context();
    ctx.identity.version = c.version;
    CheckOptions options;
    options.target = c.target;
    auto r = check_for_update(config({c.endpoint}), ctx, options);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_FALSE(r->has_value()) << c.name;
    auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    // The newest record belongs to this row, because each check here sends exactly one request.
    EXPECT_EQ(requests.back().target, c.sent_target) << c.name;
    EXPECT_EQ(requests.back().header("Accept"), "application/json") << c.name;
    // The agent text stays at 0.1.0 even in the rows that set the identity's version to 0.1.0+5.
    EXPECT_EQ(requests.back().header("User-Agent"), "kinlume-updater/0.1.0") << c.name;
  }

  // The caller's headers: a later pair of the same name replaces an earlier one, and a
  // given Accept takes the place of the default.
  CheckOptions options;
  options.headers = {{"X-Trace", "one"}, {"Accept", "text/plain"}, {"x-trace", "two"}};
  ASSERT_TRUE(check({server_.url("/q")}, options).ok());
  const auto sent = server_.requests().back();
  // Header names are matched without regard to case, so "x-trace" replaces "X-Trace". The count
  // matters as much as the value: two headers sent side by side could still show "two" in a
  // lookup.
  EXPECT_EQ(sent.header_count("X-Trace"), 1u);
  EXPECT_EQ(sent.header("X-Trace"), "two");
  EXPECT_EQ(sent.header_count("Accept"), 1u);
  EXPECT_EQ(sent.header("Accept"), "text/plain");
}

// Each row has one defect and is otherwise valid, so its error can only come from that defect. The
// exception is the row with both a bad header and no endpoints, which fixes which of the two is
// reported. An empty endpoint list passes the configuration reader and is refused by the check
// itself.
TEST_F(UpdateCheck, RefusesBadPreparationsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    CheckOptions options;
    // Changes the context for one row. nullptr makes an empty function, so it has to be tested
    // before the call: calling an empty std::function throws.
    std::function<void(UpdaterContext&)> edit;
    std::string error;
  };
  const std::string ok = server_.url("/never");
  auto with_headers = [](HeaderList h) {
    CheckOptions o;
    o.headers = std::move(h);
    return o;
  };
  CheckOptions bad_proxy;
  bad_proxy.proxy = "not a url";
  CheckOptions odd_proxy;
  // This parses as a URL and fails later, when the HTTP client is built. The expected text shows
  // the normalised form: port 21 is the default for ftp and is dropped, and an empty path becomes
  // "/".
  odd_proxy.proxy = "ftp://proxy.test:21";
  CheckOptions bad_target;
  bad_target.target = "a b\x01";
  // The NUL row passes an explicit length of 3, because building the string from the bare literal
  // would stop at the NUL and leave a valid "v". Expected URL errors are taken from parse_url, so
  // these rows don't repeat its wording.
  const std::vector<Case> cases = {
      {"header name with a space",
       {ok},
       with_headers({{"X Bad", "v"}}),
       nullptr,
       "invalid HTTP header name"},
      {"empty header name", {ok}, with_headers({{"", "v"}}), nullptr, "invalid HTTP header name"},
      {"header name with a colon",
       {ok},
       with_headers({{"X:a", "v"}}),
       nullptr,
       "invalid HTTP header name"},
      {"header value with CR LF",
       {ok},
       with_headers({{"X-A", "v\r\nInjected: 1"}}),
       nullptr,
       "failed to parse header value"},
      {"header value with NUL",
       {ok},
       with_headers({{"X-A", std::string("v\0w", 3)}}),
       nullptr,
       "failed to parse header value"},
      {"header value with DEL",
       {ok},
       with_headers({{"X-A", "v\x7f"}}),
       nullptr,
       "failed to parse header value"},
      {"header checked before the endpoints",
       {},
       with_headers({{"X Bad", "v"}}),
       nullptr,
       "invalid HTTP header name"},
      {"proxy that is not a URL", {ok}, bad_proxy, nullptr, parse_url("not a url").error()},
      {"proxy that can't be used",
       {ok},
       odd_proxy,
       nullptr,
       "error building HTTP client: unsupported proxy scheme in `ftp://proxy.test/`"},
      {"no endpoints", {}, {}, nullptr, "Updater does not have any endpoints set."},
      {"executable path unknown",
       {ok},
       {},
       [](UpdaterContext& c) {
         c.executable_path = [] {
           return Result<std::string>(fail("No such file or directory (os error 2)"));
         };
       },
       "No such file or directory (os error 2)"},
      {"executable without folder",
       {ok},
       {},
       [](UpdaterContext& c) {
         // The root has no parent folder, so the lookup succeeds but no extract path can be
         // derived from it.
         c.executable_path = [] { return Result<std::string>(std::string("/")); };
       },
       "Failed to determine updater package extract path."},
      {"formed URL that does not parse",
       {"https://{{target}}.test/"},
       bad_target,
       nullptr,
       parse_url("https://a b\x01.test/").error()},
  };
  for (const auto& c : cases) {
    UpdaterContext ctx = context();
    if (c.edit) c.edit(ctx);
    auto r = check_for_update(config(c.endpoints), ctx, c.options);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The route isn't registered, so the count shows that the refusals came before any request was
  // sent.
  EXPECT_EQ(server_.count("/never"), 0u);
}

// First decides which versions count as an update to the installed 0.1.0, then follows one
// accepted manifest into the fields of the pending update.
TEST_F(UpdateCheck, DecidesVersionsAndKeepsThePendingUpdate) {
  const json nsis = {{"url", "https://dl.test/nsis.exe"}, {"signature", "sig-nsis"}};
  const json plain = {{"url", "https://dl.test/plain.exe"}, {"signature", "sig-plain"}};
  struct Case {
    const char* name;
    json manifest;
    bool allow_downgrades;
    std::string expected;
  };
  // Build metadata counts here: 0.1.0+1 is offered over 0.1.0. Allowing downgrades admits the
  // older 0.1.0-beta but not an equal version. The version is decided before the platform entry is
  // looked up, so 0.0.9 with a Linux entry alone gives null, while 0.2.0 without a matching key is
  // an error. Keys are compared with case, so "Windows-x86_64" doesn't match.
  const std::vector<Case> cases = {
      {"v prefix",
       {{"version", "v0.2.0"}, {"platforms", {{"windows-x86_64", plain}}}},
       false,
       "update 0.2.0"},
      {"vv prefix",
       {{"version", "vv0.2.0"}, {"platforms", {{"windows-x86_64", plain}}}},
       false,
       "update 0.2.0"},
      {"same version",
       {{"version", "0.1.0"}, {"platforms", {{"windows-x86_64", plain}}}},
       false,
       "null"},
      {"build metadata is newer",
       {{"version", "0.1.0+1"}, {"platforms", {{"windows-x86_64", plain}}}},
       false,
       "update 0.1.0+1"},
      {"pre-release is older",
       {{"version", "0.1.0-beta"}, {"platforms", {{"windows-x86_64", plain}}}},
       false,
       "null"},
      {"pre-release with downgrades",
       {{"version", "0.1.0-beta"}, {"platforms", {{"windows-x86_64", plain}}}},
       true,
       "update 0.1.0-beta"},
      {"same version with downgrades",
       {{"version", "0.1.0"}, {"platforms", {{"windows-x86_64", plain}}}},
       true,
       "null"},
      {"not newer and no entry for this platform",
       {{"version", "0.0.9"}, {"platforms", {{"linux-x86_64", plain}}}},
       false,
       "null"},
      {"newer and no entry for this platform",
       {{"version", "0.2.0"}, {"platforms", {{"Windows-x86_64", plain}}}},
       false,
       "error: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
       "found in the "
       "response `platforms` object"},
  };
  for (const auto& c : cases) {
    // Registering the same path again replaces the previous row's reply.
    server_.route("/m", HttpsServer::reply(200, c.manifest.dump()));
    CheckOptions options;
    options.allow_downgrades = c.allow_downgrades;
    EXPECT_EQ(outcome(check({server_.url("/m")}, options)), c.expected) << c.name;
  }

  // Everything the download needs travels with the pending update.
  const json both = {{"version", "v0.2.0"},
                     {"notes", "Новое"},
                     {"pub_date", "2024-05-01T10:00:00+02:00"},
                     {"url", "https://dl.test/top.exe"},
                     {"signature", "top"},
                     {"platforms", {{"windows-x86_64", plain}, {"windows-x86_64-nsis", nsis}}}};
  server_.route("/m", HttpsServer::reply(200, both.dump()));
  // The proxy carries every request, even to hosts that no_proxy would exempt.
  test_support::ConnectProxy proxy;
  const char* saved_no_proxy = std::getenv("no_proxy");
  // Copied at once, because setenv may invalidate what getenv returned. Afterwards the old pointer
  // serves only to tell an unset variable from an empty one.
  const std::string saved = saved_no_proxy ? saved_no_proxy : "";
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  CheckOptions options;
  options.headers = {{"Authorization", "Bearer t"}};
  options.timeout = std::chrono::milliseconds(60000);
  options.proxy = proxy.url();
  auto r = check({server_.url("/m")}, options);
  // Restored before the first ASSERT, which would leave the test on failure and pass the changed
  // environment on to later tests in the process.
  if (saved_no_proxy) {
    ::setenv("no_proxy", saved.c_str(), 1);
  } else {
    ::unsetenv("no_proxy");
  }
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  // One entry means one tunnel, opened to the server's host and port although no_proxy names that
  // host.
  EXPECT_EQ(proxy.targets(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server_.port())});

  // Everything the download needs travels with the pending update.
  const PendingUpdate& p = **r;
  EXPECT_EQ(p.current_version, "0.1.0");
  EXPECT_EQ(p.version, "0.2.0");
  EXPECT_EQ(p.date, "2024-05-01T10:00:00+02:00");
  EXPECT_EQ(p.notes, "Новое");
  // The manifest is kept as received, so it still says "v0.2.0" where the version field says
  // "0.2.0".
  EXPECT_EQ(p.raw_json, both);
  // The manifest offers three downloads: top.exe, plain.exe and nsis.exe. The platforms map goes
  // before the top-level URL, and the package-specific key before the plain one; the signature
  // must come from the same entry.
  EXPECT_EQ(p.download_url, "https://dl.test/nsis.exe");
  EXPECT_EQ(p.signature, "sig-nsis");
  EXPECT_EQ(p.pubkey, "key");
  EXPECT_EQ(p.headers, (HeaderList{{"Authorization", "Bearer t"}}));
  // Stored in parsed form, which adds the slash for the empty path.
  EXPECT_EQ(p.http.proxy, proxy.url() + "/");
  // The 60-second limit applied to the check and isn't handed on to the download, whereas the
  // proxy, the headers and the extra authority are.
  EXPECT_FALSE(p.http.timeout.has_value());
  EXPECT_EQ(p.http.extra_ca_file, ca_.pem_file().string());
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer t");

  // Through a proxy that is not there, the endpoint can't be reached.
  options.proxy = "http://127.0.0.1:" + std::to_string(test_support::unused_port());
  auto proxied = check({server_.url("/m")}, options);
  ASSERT_FALSE(proxied.ok());
  EXPECT_TRUE(proxied.error().starts_with("error sending request for url (")) << proxied.error();
}

TEST_F(UpdateCheck, RefusesCertificatesItDoesNotTrust) {
  TestCa stranger("Somebody Else's CA");
  HttpsServer untrusted(stranger);
  untrusted.route("/m", HttpsServer::reply(200, manifest("0.2.0").dump()));
  // The authority is the trusted one, so the host name is all that can make this certificate fail.
  HttpsServer wrong_name(ca_.issue({"updates.other.test"}, {}));
  wrong_name.route("/m", HttpsServer::reply(200, manifest("0.2.0").dump()));
  server_.route("/m", HttpsServer::reply(200, manifest("0.2.0").dump()));
  ClosingListener closing;

  struct Case {
    const char* name;
    std::string url;
    bool trust_test_ca;
  };
  const std::vector<Case> cases = {
      {"certificate from an unknown authority", untrusted.url("/m"), true},
      {"certificate for another host name", wrong_name.url("/m"), true},
      {"test certificate without its authority", server_.url("/m"), false},
      {"connection closed before TLS", closing.url("/m"), true},
  };
  for (const auto& c : cases) {
    UpdaterContext ctx = context();
    // Leaves the checker with its default authorities, which don't include the test's own.
    if (!c.trust_test_ca) ctx.extra_ca_file.reset();
    auto r = check_for_update(config({c.url}), ctx, {});
    ASSERT_FALSE(r.ok()) << c.name;
    // The start of the text is compared because the reason after it depends on the TLS library and
    // on how the connection ended.
    EXPECT_TRUE(r.error().starts_with("error sending request for url (" + c.url + "): "))
        << c.name << ": " << r.error();
  }
  // A count of zero shows that the connection failed before the request, so no headers reached a
  // server whose certificate was refused.
  EXPECT_EQ(untrusted.count("/m"), 0u);
  EXPECT_EQ(wrong_name.count("/m"), 0u);
  EXPECT_EQ(server_.count("/m"), 0u);
  // The same server is accepted once its authority is trusted.
  EXPECT_EQ(outcome(check({server_.url("/m")})), "update 0.2.0");
}

// --- the service: arguments, the pool, the resource table -----------------------------

TEST_F(UpdateCheck, ServiceAnswersFromThePoolAndStoresThePendingUpdate) {
  server_.route("/m", HttpsServer::reply(200, manifest("v0.2.0").dump()));
  server_.route("/none", HttpsServer::reply(204));
  TaskPool pool(2);  // outlives the services and their tasks
  UpdaterContext ctx = context();
  // The services hold on to this pool by pointer, and invoke hands the check over to it; wait()
  // below blocks until the answer has come.
  ctx.pool = &pool;
  json section = {{"endpoints", {server_.url("/m")}}, {"pubkey", "key"}};
  auto service = UpdaterService::create(section.dump(), ctx);
  ASSERT_TRUE(service.ok()) << service.error();
  auto table = std::make_shared<bridge::ResourceTable>();

  FakeInvocation inv("check", json::object(), table);
  (*service)->invoke(inv);
  auto [ok, answer] = inv.answer().wait();
  ASSERT_TRUE(ok) << answer;
  ASSERT_TRUE(answer["rid"].is_number_unsigned());
  EXPECT_EQ(answer["currentVersion"], "0.1.0");
  EXPECT_EQ(answer["version"], "0.2.0");
  // The fraction is written without trailing zeros: .500 in the manifest comes back as .5.
  EXPECT_EQ(answer["date"], "2024-05-01T10:00:00.5Z");
  EXPECT_EQ(answer["body"], "notes of v0.2.0");
  EXPECT_EQ(answer["rawJson"], manifest("v0.2.0"));
  // Pins the answer to exactly the six fields above, so a field added to it has to be added here
  // too.
  EXPECT_EQ(answer.size(), 6u);
  // The rid is the caller's handle to the full update, which stays in the table with the download
  // details that the answer doesn't list as fields.
  auto stored = table->get<PendingUpdate>(answer["rid"].get<bridge::Rid>());
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ((*stored)->download_url, "https://dl.test/kinlume.exe");

  // Argument errors are the bridge's texts and leave nothing behind.
  struct Case {
    json args;
    std::string error;
  };
  // Lists are written with json::array because a brace list of pairs that start with a string
  // becomes an object: {{"a", 1}} would be {"a":1}. The last row has the right shape and passes
  // the argument reader; its error comes from the check.
  const std::vector<Case> cases = {
      {{{"timeout", -1}},
       "invalid args `timeout` for command `check`: invalid value: integer `-1`, expected u64"},
      {{{"timeout", 1.5}},
       "invalid args `timeout` for command `check`: invalid type: floating point `1.5`, expected "
       "u64"},
      {{{"timeout", "10"}},
       "invalid args `timeout` for command `check`: invalid type: string \"10\", expected u64"},
      {{{"headers", json::array({json::array({"a"})})}},
       "invalid args `headers` for command `check`: invalid length 1, expected a tuple of size 2"},
      {{{"headers", json::array({json::array({"a", 1})})}},
       "invalid args `headers` for command `check`: invalid type: integer `1`, expected a string"},
      {{{"headers", "a: b"}},
       "invalid args `headers` for command `check`: invalid type: string \"a: b\", expected a "
       "sequence"},
      {{{"allowDowngrades", "yes"}}, "invalid args `allowDowngrades` for command `check`: "},
      {{{"target", 5}}, "invalid args `target` for command `check`: "},
      {{{"headers", json::array({json::array({"X Bad", "v"})})}}, "invalid HTTP header name"},
  };
  // Already counts the update stored by the first call, so the later comparisons show that nothing
  // was added.
  const std::size_t stored_before = table->size();
  for (const auto& c : cases) {
    FakeInvocation bad("check", c.args, table);
    (*service)->invoke(bad);
    auto [bad_ok, text] = bad.answer().wait();
    ASSERT_FALSE(bad_ok) << c.args;
    EXPECT_TRUE(text.get<std::string>().starts_with(c.error)) << c.args << "\n  got: " << text;
  }
  EXPECT_EQ(table->size(), stored_before);

  // No update: null, and nothing stored.
  json none_section = {{"endpoints", {server_.url("/none")}}, {"pubkey", "key"}};
  // Shares the context, and so the pool, with the first service; its invocation below uses the
  // same table.
  auto none_service = UpdaterService::create(none_section.dump(), ctx);
  ASSERT_TRUE(none_service.ok());
  FakeInvocation none("check", json::object(), table);
  (*none_service)->invoke(none);
  auto [none_ok, none_answer] = none.answer().wait();
  // Finding no update is a success with a null answer, not an error.
  EXPECT_TRUE(none_ok);
  EXPECT_TRUE(none_answer.is_null());
  EXPECT_EQ(table->size(), stored_before);
}

}  // namespace
}  // namespace kinlume::update
