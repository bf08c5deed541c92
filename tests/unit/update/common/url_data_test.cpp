// The URL parser against the data browsers test theirs with (web-platform-tests, copied
// into tests/fixtures/url with its licence): every URL case, and every host name's ASCII form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "update/common/url.hpp"

namespace kinlume::update {
namespace {

nlohmann::json read_fixture(const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(KINLUME_FIXTURES_DIR) / "url" / name;
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  return nlohmann::json::parse(in);
}

// The parts as a browser's URL object shows them.
struct Parts {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
  bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Parts& p) {
  return out << "href=" << p.href << " protocol=" << p.protocol << " username=" << p.username
             << " password=" << p.password << " host=" << p.host << " hostname=" << p.hostname
             << " port=" << p.port << " pathname=" << p.pathname << " search=" << p.search
             << " hash=" << p.hash;
}

Parts parts_of(const Url& url) {
  const std::string port = url.written_port ? std::to_string(*url.written_port) : "";
  return {url.href,
          url.scheme + ":",
          url.username,
          url.password,
          url.host + (port.empty() ? "" : ":" + port),
          url.host,
          port,
          url.pathname(),
          url.query && !url.query->empty() ? "?" + *url.query : "",
          url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""};
}

Parts expected_parts(const nlohmann::json& c) {
  auto field = [&](const char* name) { return c.at(name).get<std::string>(); };
  return {field("href"),     field("protocol"), field("username"), field("password"),
          field("host"),     field("hostname"), field("port"),     field("pathname"),
          field("search"),   field("hash")};
}

TEST(UrlData, EveryCaseOfTheBrowsersDataReadsAsABrowserReadsIt) {
  const nlohmann::json data = read_fixture("urltestdata.json");
  int cases = 0;
  for (const auto& c : data) {
    if (c.is_string()) continue;  // a comment
    ++cases;
    const std::string input = c.at("input").get<std::string>();
    SCOPED_TRACE("input " + nlohmann::json(input).dump() + " base " + c.at("base").dump());
    Result<Url> url = fail("no base");
    if (c.at("base").is_null()) {
      url = parse_url(input);
    } else if (auto base = parse_url(c.at("base").get<std::string>())) {
      url = resolve_url(*base, input);
    }
    if (c.contains("failure")) {
      EXPECT_FALSE(url.ok()) << parts_of(*url);
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(parts_of(*url), expected_parts(c));
    // What is written reads again as itself.
    auto again = parse_url(url->href);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->href, url->href);
  }
  EXPECT_GT(cases, 800);
}

// The host names that libidn2 2.3.3 (Debian 12; its tables are Unicode 14's) reads otherwise
// than the data, which follows the IDNA mapping of Unicode 15.1: there U+1E9E maps to "ß"
// rather than "ss", U+04C0, U+2183 and U+2F868 gained mappings, and U+180E and U+206B became
// ignored. A newer libidn2 reads them as the data says; this test then asks for the entry
// to go.
const std::set<std::string> kUnicode151Mappings = {
    "\xE1\xBA\x9E.com",         // U+1E9E
    "\xE1\xBA\x9E.foo.com",     // U+1E9E
    "\xD3\x80.com",             // U+04C0
    "\xE2\x86\x83.com",         // U+2183
    "\xF0\xAF\xA1\xA8.com",     // U+2F868
    "look\xE1\xA0\x8Eout.net",  // U+180E
    "look\xE2\x81\xABout.net",  // U+206B
};

TEST(UrlData, EveryHostNameOfTheBrowsersDataGoesToItsAsciiForm) {
  const nlohmann::json data = read_fixture("toascii.json");
  int cases = 0;
  for (const auto& c : data) {
    if (c.is_string()) continue;
    ++cases;
    const std::string input = c.at("input").get<std::string>();
    SCOPED_TRACE("host " + nlohmann::json(input).dump());
    auto url = parse_url("https://" + input + "/x");
    const bool as_expected =
        c.at("output").is_null()
            ? !url.ok()
            : url.ok() && url->host == c.at("output").get<std::string>() &&
                  url->pathname() == "/x" && url->href == "https://" + url->host + "/x";
    if (kUnicode151Mappings.contains(input)) {
      EXPECT_FALSE(as_expected) << "the IDNA library now reads this as the data does: remove it "
                                   "from kUnicode151Mappings";
      continue;
    }
    EXPECT_TRUE(as_expected) << "expected " << c.at("output").dump() << ", got "
                             << (url.ok() ? url->host : "the error " + url.error());
  }
  EXPECT_EQ(cases, 87);
}

}  // namespace
}  // namespace kinlume::update
