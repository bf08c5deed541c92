// URL parsing as endpoints, proxies, download addresses and redirect targets need it: the
// serialised form a browser writes, the parts a request is made of (host, port to connect
// to, request target), and the parser's texts. How every kind of URL reads is the browsers'
// data's to say (url_data_test.cpp); these are the cases the updater relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/common/url.hpp"

namespace kinlume::update {
namespace {

TEST(Url, ParsesAndWritesLikeABrowser) {
  struct Case {
    std::string text;
    std::string href;  // or the error text
    std::string host = {};
    int port = 0;
    std::string target = {};
  };
  const std::vector<Case> cases = {
      {"https://Example.COM/a/b?c=d#e", "https://example.com/a/b?c=d#e", "example.com", 443,
       "/a/b?c=d"},
      {"HTTPS://EXAMPLE.com:443/x", "https://example.com/x", "example.com", 443, "/x"},
      {"http://h:8080", "http://h:8080/", "h", 8080, "/"},
      {"https://example.com:08443", "https://example.com:8443/", "example.com", 8443, "/"},
      {"https://example.com:", "https://example.com/", "example.com", 443, "/"},
      {"https://h:0/", "https://h:0/", "h", 0, "/"},
      {"foo://HOST:80/", "foo://HOST:80/", "HOST", 80, "/"},
      {"https://user:pass@host/", "https://user:pass@host/", "host", 443, "/"},
      {"https://u:@host/", "https://u@host/", "host", 443, "/"},
      {"https://@host/", "https://host/", "host", 443, "/"},
      {"https:/example.com", "https://example.com/", "example.com", 443, "/"},
      {"https:///example.com", "https://example.com/", "example.com", 443, "/"},
      {"https:example.com", "https://example.com/", "example.com", 443, "/"},
      {"https:\\\\h\\a\\b", "https://h/a/b", "h", 443, "/a/b"},
      {" \thttps://h/a\nb\r ", "https://h/ab", "h", 443, "/ab"},
      {"https://u@p@h/", "https://u%40p@h/", "h", 443, "/"},
      {"https://B\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de/", "xn--bcher-kva.de", 443, "/"},
      // Placeholders are escaped in a path and stay as typed in a query.
      {"https://host/{{target}}?q={{x}}", "https://host/%7B%7Btarget%7D%7D?q={{x}}", "host", 443,
       "/%7B%7Btarget%7D%7D?q={{x}}"},
      {"https://host/a b\"<>`?'\"#x`", "https://host/a%20b%22%3C%3E%60?%27%22#x%60", "host", 443,
       "/a%20b%22%3C%3E%60?%27%22"},
      {"foo://host/?x'y", "foo://host/?x'y", "host", 0, "/?x'y"},
      {"https://host/\xC3\xA9", "https://host/%C3%A9", "host", 443, "/%C3%A9"},
      {"https://h/%zz%7b", "https://h/%zz%7b", "h", 443, "/%zz%7b"},
      {"https://host/a/b/../../../c/./d/.", "https://host/c/d/", "host", 443, "/c/d/"},
      {"https://host/a/%2e%2E/b", "https://host/b", "host", 443, "/b"},
      {"https://h/p?#", "https://h/p?#", "h", 443, "/p?"},
      {"https://h/p#", "https://h/p#", "h", 443, "/p"},
      {"https://h/a\x01" "b", "https://h/a%01b", "h", 443, "/a%01b"},
      {"https://h/\x7f?\x7f#\x7f", "https://h/%7F?%7F#%7F", "h", 443, "/%7F?%7F"},
      {"https://host?x#y", "https://host/?x#y", "host", 443, "/?x"},
      {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", 443, "/"},
      {"https://2130706433/", "https://127.0.0.1/", "127.0.0.1", 443, "/"},
      {"https://1.2.65535/", "https://1.2.255.255/", "1.2.255.255", 443, "/"},
      {"https://017.0.0.1/", "https://15.0.0.1/", "15.0.0.1", 443, "/"},
      {"https://1.2.3.4./", "https://1.2.3.4/", "1.2.3.4", 443, "/"},
      {"https://A%42c/", "https://abc/", "abc", 443, "/"},
      {"https://[0:0:0:0:0:0:0:1]:8443/", "https://[::1]:8443/", "[::1]", 8443, "/"},
      {"https://[::FFFF:1.2.3.4]/", "https://[::ffff:102:304]/", "[::ffff:102:304]", 443, "/"},
      {"https://[2001:DB8::A]/", "https://[2001:db8::a]/", "[2001:db8::a]", 443, "/"},
      {"file:/etc/x", "file:///etc/x", "", 0, "/etc/x"},
      {"file://localhost/etc", "file:///etc", "", 0, "/etc"},
      {"file://host/etc", "file://host/etc", "host", 0, "/etc"},
      {"socks5h://Proxy.Test:1080", "socks5h://Proxy.Test:1080", "Proxy.Test", 1080, ""},
      // Refused, with the parser's text.
      {"not a url", "Bad scheme"},
      {"/relative", "Bad scheme"},
      {"https://", "No host part in the URL"},
      {"https://u@/", "No host part in the URL"},
      {"https://:80/", "No host part in the URL"},
      {"https://example.com:65536", "Port number was not a decimal number between 0 and 65535"},
      {"https://example.com:+80", "Port number was not a decimal number between 0 and 65535"},
      {"https://h:80:90/", "Port number was not a decimal number between 0 and 65535"},
      {"https://ex ample.com/", "Bad hostname"},
      {"https://host%20name/", "Bad hostname"},
      {"https://a%7fb/", "Bad hostname"},
      {std::string("https://a\0b/", 12), "Bad hostname"},
      {"https://a<b/", "Bad hostname"},
      {"https://\xE2\x80\x8D.example/", "Bad hostname"},
      {"https://[::1/", "Bad IPv6 address"},
      {"https://[::g]/", "Bad IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]/", "Bad IPv6 address"},
      {"https://[fe80::1%25eth0]/", "Bad IPv6 address"},
      {"https://256.1.1.1/", "Bad IPv4 address"},
      {"https://1.2.3.08/", "Bad IPv4 address"},
      {"https://1.2.3.4.5/", "Bad IPv4 address"},
      {"https://0x100000000/", "Bad IPv4 address"},
      {std::string(8'000'001, 'a'), "Malformed input to a URL function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    if (c.host.empty() && c.target.empty()) {
      ASSERT_FALSE(url.ok()) << url->href;
      EXPECT_EQ(url.error(), c.href);
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->href, c.href);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
    // What is written reads again as itself.
    auto again = parse_url(url->href);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->href, url->href);
  }
}

TEST(Url, ResolvesARedirectAgainstTheURLThatAnswered) {
  auto base = parse_url("https://u.test:8443/api/updates/x?v=1#top");
  ASSERT_TRUE(base.ok());
  struct Case {
    std::string reference;
    std::string href;  // or the error text
  };
  const std::vector<Case> cases = {
      {"https://other.test/p", "https://other.test/p"},
      {"http://other.test/p", "http://other.test/p"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"//cdn.test/pkg", "https://cdn.test/pkg"},
      {"/pkg?x=1", "https://u.test:8443/pkg?x=1"},
      {"pkg", "https://u.test:8443/api/updates/pkg"},
      {"../../pkg", "https://u.test:8443/pkg"},
      {"?v=2", "https://u.test:8443/api/updates/x?v=2"},
      {"#f", "https://u.test:8443/api/updates/x?v=1#f"},
      {"", "https://u.test:8443/api/updates/x?v=1"},
      {"a b", "https://u.test:8443/api/updates/a%20b"},
      {"https://[::1", "Bad IPv6 address"},
      {"//", "No host part in the URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto url = resolve_url(*base, c.reference);
    EXPECT_EQ(url.ok() ? url->href : url.error(), c.href);
  }
}

}  // namespace
}  // namespace kinlume::update
