// Every request under the app origin is answered from the table; paths never climb.
#include <gtest/gtest.h>

#include "host/assets/asset_resolver.hpp"
#include "host/assets/content_type.hpp"

namespace kinlume::assets {
// Declared outside the unnamed namespace below, since in there they would name other functions,
// local to this file.
const AssetTable& fixture_assets();
const AssetTable& fixture_no_index();
}

namespace kinlume::assets {
namespace {

const std::string kOrigin = "kinlume://localhost";

// Dereferences the lookup unchecked, so the key must be in the fixture table, written with its
// leading slash.
std::string body_of(std::string_view key) { return *fixture_assets().lookup(key); }

TEST(AssetResolver, ResolvesEveryEdgeCase) {
  const std::string html = body_of("/index.html");
  const std::string js = body_of("/assets/app.js");
  const std::string css = body_of("/assets/style.css");
  struct Case {
    std::string url;
    std::string body;
    std::string type;
  };
  // The first group must come down to a key in the table: %73 decodes to s, backslashes count as
  // slashes, and empty or . segments and a trailing slash fall away. In the .. group,
  // /assets/../assets/app.js is the telling row: it gets the HTML document, while a resolver that
  // collapsed .. would find the script.
  const Case cases[] = {
      {kOrigin, html, "text/html"},
      {kOrigin + "/", html, "text/html"},
      {kOrigin + "/index.html?x=1#y", html, "text/html"},
      {kOrigin + "/index.html#y?x", html, "text/html"},
      {kOrigin + "/assets/app.js", js, "text/javascript"},
      {kOrigin + "/assets/style.css/", css, "text/css"},
      {kOrigin + "/assets//style.css", css, "text/css"},
      {kOrigin + "/assets/./style.css", css, "text/css"},
      {kOrigin + "/assets/style.css?v=2", css, "text/css"},
      {kOrigin + "/assets/%73tyle.css", css, "text/css"},
      {kOrigin + "\\assets\\style.css", css, "text/css"},
      {kOrigin + "/favicon.svg", body_of("/favicon.svg"), "image/svg+xml"},
      // Not in the table: the HTML document, typed by its bytes before the extension.
      {kOrigin + "/settings", html, "text/html"},
      {kOrigin + "/assets/", html, "text/html"},
      {kOrigin + "/favicon", html, "text/html"},
      {kOrigin + "/missing.js", html, "text/html"},
      {kOrigin + "/INDEX.HTML", html, "text/html"},
      // ".." is an ordinary segment: it never reaches a file outside its folder.
      {kOrigin + "/assets/../index.html", html, "text/html"},
      {kOrigin + "/assets/../assets/app.js", html, "text/html"},
      {kOrigin + "/%2e%2e/%2e%2e/etc/passwd", html, "text/html"},
      {kOrigin + "/%ff%fe.js", html, "text/html"},
      {"https://evil.example/assets/app.js", html, "text/html"},
  };
  for (const auto& c : cases) {
    auto r = resolve(fixture_assets(), c.url, kOrigin);
    ASSERT_TRUE(r) << c.url;
    EXPECT_EQ(r->body, c.body) << c.url;
    EXPECT_EQ(r->content_type, c.type) << c.url;
  }
}

TEST(AssetResolver, DecodesAndFormsKeys) {
  EXPECT_EQ(request_path(kOrigin, kOrigin), "index.html");
  EXPECT_EQ(request_path(kOrigin + "/a/b/", kOrigin), "a/b");
  EXPECT_EQ(request_path(kOrigin + "//", kOrigin), "");
  EXPECT_EQ(request_path(kOrigin + "/%69ndex.html", kOrigin), "index.html");
  // The lone ff becomes one U+FFFD, C3 A9 is valid UTF-8 and stays, and the cut-off sequence e2 82
  // gives one U+FFFD for each of its two bytes.
  EXPECT_EQ(request_path(kOrigin + "/%ff%C3%A9%e2%82", kOrigin), "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD");
  // Escapes that are not two hex digits stay as they were written.
  EXPECT_EQ(request_path(kOrigin + "/%zz%4", kOrigin), "%zz%4");
  // Splits into a, b, ., c, .. and d with empty parts between; the empty ones and . are dropped
  // and .. is kept.
  EXPECT_EQ(asset_key("a\\b/./c//..//d"), "/a/b/c/../d");
  EXPECT_EQ(asset_key(""), "/");
}

TEST(AssetResolver, ResponsesCarryOriginAndNoCachingOrPolicy) {
  auto ok = respond(fixture_assets(), kOrigin + "/assets/app.js", kOrigin);
  EXPECT_EQ(ok.status, 200);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Compares the whole list, order included, so an added caching or policy header would fail here.
  EXPECT_EQ(ok.headers, (Headers{{"Access-Control-Allow-Origin", kOrigin},
                                 {"Content-Type", "text/javascript"}}));
  EXPECT_EQ(ok.body, body_of("/assets/app.js"));

  // Only a table without "/index.html" can fail.
  auto missing = respond(fixture_no_index(), kOrigin + "/assets/app.js", kOrigin);
  // Without /index.html there is no document to fall back on, so a key not found becomes a 500
  // whose body names the path without its leading slash.
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "asset not found: assets/app.js");
  EXPECT_EQ(missing.headers, (Headers{{"Content-Type", "text/plain"},
                                      {"Access-Control-Allow-Origin", kOrigin}}));
  // The table holds readme.txt itself, so no fallback is needed.
  auto served = respond(fixture_no_index(), kOrigin + "/readme.txt", kOrigin);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.headers[1].second, "text/plain");
}

TEST(ContentType, SniffsHtmlThenMagicThenExtension) {
  struct Case {
    std::string bytes, path, type;
  };
  // Earlier rules win: an HTML tag at the start, after blanks, beats .js, .css, .txt and .json but
  // not .svg, and the PNG signature beats .css. The extension is matched by case, so f.JS falls to
  // text/html like an unknown one.
  const Case cases[] = {
      {"  \n<!doctype html><html>", "x.js", "text/html"},
      {"<p>hello", "x.css", "text/html"},
      {"<b>", "x.txt", "text/html"},
      {"<!-- c -->", "x.json", "text/html"},
      {"<bold>", "x.css", "text/css"},  // tag must end with a blank or ">"
      {"<svg><title>x</title></svg>", "icon.svg", "image/svg+xml"},
      {"<!-- x --><svg/>", "icon.svg", "image/svg+xml"},  // never sniffed for .svg
      {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "x.css", "image/png"},
      {"plain words", "notes.txt", "text/plain"},
      {"a,b", "t.csv", "text/csv"},
      {"{}", "d.json", "application/json"},
      {"{}", "d.jsonld", "application/ld+json"},
      {"x", "m.mjs", "text/javascript"},
      {"x", "s.less", "text/css"},
      {"x", "f.ico", "image/vnd.microsoft.icon"},
      {"x", "f.bin", "application/octet-stream"},
      {"x", "f.rtf", "application/rtf"},
      {"x", "f.unknown", "text/html"},
      {"x", "no-extension", "text/html"},
      {"x", "f.JS", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.bytes, c.path), c.type) << c.bytes << " " << c.path;
}

}  // namespace
}  // namespace kinlume::assets
