// Request resolution and content typing: a request URL (first line of the input) is
// answered from a small fixed asset table; the rest of the input is typed as a body
// under that URL's path. A page request must always be answered: "/index.html" is in
// the table, so every URL resolves to one of the table's bodies.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "host/assets/asset_resolver.hpp"
#include "host/assets/asset_table.hpp"
#include "host/assets/content_type.hpp"

namespace {

using namespace kinlume;

// The same origin goes to request_path, resolve and respond, so all the checks on one input judge
// its URL against one base.
constexpr std::string_view kOrigin = "kinlume://localhost";

// Each entry is built from a pointer and length into a buffer held by compressed, so those buffers
// must not be resized or freed while the table is in use. plain keeps the original text for
// comparing answers.
struct Fixture {
  std::map<std::string, std::string> plain;  // key -> uncompressed body
  std::vector<std::vector<unsigned char>> compressed;
  std::vector<assets::AssetEntry> entries;
  assets::AssetTable table{std::span<const assets::AssetEntry>()};
};

std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // In and out: the encoder reads it as the room in the buffer and overwrites it with the encoded
  // length, to which the buffer is then cut.
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

const Fixture& fixture() {
  // Built on the first call and deliberately never deleted, so the pointers inside the entries
  // hold for every later input.
  static const Fixture* f = [] {
    auto* fx = new Fixture;
    // The PNG body needs its explicit length: 8 signature bytes, 4 length bytes and IHDR make 16,
    // and a plain C string would stop at the first NUL.
    fx->plain = {
        {"/index.html", "<!doctype html><html><body><div id=\"root\"></div></body></html>"},
        {"/assets/app.js", "import './style.css';\nconsole.log('kinlume');\n"},
        {"/assets/style.css", ":root { color: #123; }\n"},
        {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><p>x</p></svg>"},
        {"/help.html", "<P>help</P>"},
        {"/docs/index.html", "<!-- docs -->\n<h1>docs</h1>"},
        {"/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"/..", "dot-dot is an ordinary key"},
    };
    fx->compressed.reserve(fx->plain.size());
    for (const auto& [key, body] : fx->plain) {
      fx->compressed.push_back(compress(body));
      const auto& bytes = fx->compressed.back();
      fx->entries.push_back({key, bytes.data(), bytes.size()});
    }
    // Made only once entries has stopped growing, since another push_back could move the array the
    // span was taken from.
    fx->table = assets::AssetTable(fx->entries);
    return fx;
  }();
  return *f;
}

void check_key(const std::string& key) {
  FUZZ_CHECK(!key.empty() && key.front() == '/', "keys begin with /");
  FUZZ_CHECK(key == "/" || key.back() != '/', "no trailing /");
  FUZZ_CHECK(key.find("//") == std::string::npos, "no empty segment");
  FUZZ_CHECK(key.find('\\') == std::string::npos, "backslash splits segments");
  // Only single-dot segments are banned: "/a/./b" and "/a/." fail, while "/.." passes and is
  // itself a key in the fixture.
  FUZZ_CHECK(key.find("/./") == std::string::npos && !key.ends_with("/."), "no . segment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& fx = fixture();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  // Without a newline, find gives npos, so the whole input is the URL and the body is empty.
  const std::string_view url = input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? "" : input.substr(newline + 1);

  const std::string path = assets::request_path(url, kOrigin);
  FUZZ_CHECK(kinlume::fuzz::valid_utf8(path), "decoded paths are UTF-8");
  FUZZ_CHECK(kinlume::fuzz::valid_utf8(assets::percent_decode_lossy(url)), "lossy decoding");
  check_key(assets::asset_key(path));
  // The raw URL goes in too, neither decoded nor stripped of its origin, so the key rules must
  // hold even for text with "://" in it.
  check_key(assets::asset_key(url));

  auto resolved = assets::resolve(fx.table, url, kOrigin);
  FUZZ_CHECK(resolved.ok(), "index.html is the fallback of every request");
  bool known = false;
  // Comparing with the uncompressed text also proves the Brotli round trip; which file was chosen
  // is not checked.
  for (const auto& [key, plain] : fx.plain) known = known || resolved->body == plain;
  FUZZ_CHECK(known, "the body is one of the table's files");
  FUZZ_CHECK(!resolved->content_type.empty(), "every answer is typed");

  const auto response = assets::respond(fx.table, url, kOrigin);
  FUZZ_CHECK(response.status == 200, "answered");
  for (const auto& [name, value] : response.headers) {
    FUZZ_CHECK(!kinlume::fuzz::has_line_break_or_nul(name + value), "header stays one line");
  }

  // Typing arbitrary bytes under the request's path, and under a few fixed paths.
  for (std::string_view p : {std::string_view(path), std::string_view("index.svg"),
                             std::string_view("a.js"), std::string_view("noext")}) {
    const std::string type = assets::content_type(body, p);
    FUZZ_CHECK(!type.empty() && !kinlume::fuzz::has_line_break_or_nul(type), "a usable type");
    // The fixed "index.svg" makes this check run on every input, whatever the URL's own path ends
    // in.
    if (p.ends_with(".svg")) FUZZ_CHECK(type == "image/svg+xml", "an .svg path is never sniffed");
  }

  // The table's decompressor on hostile streams: it must fail cleanly or decode.
  (void)assets::brotli_decompress(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  // Zero tells libFuzzer that the input may be kept in the corpus.
  return 0;
}
