/*
 * Works out a MIME type from the first bytes of a body and, failing that, from the extension of
 * its path. content_type runs the checks in a fixed order and the first match wins. sniff_magic
 * reports no match as an empty view, which sends control on to by_extension, and that one has an
 * answer for every path.
 */
#include "host/assets/content_type.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace kinlume::assets {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only `s` is folded to upper case, so `prefix` must already be written in upper case, as the tag
// list is.
bool starts_with_icase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool looks_like_html(std::string_view bytes) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  std::size_t start = 0;
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' ||
          bytes[start] == '\r' || bytes[start] == '\f')) {
    ++start;
  }
  std::string_view rest = bytes.substr(start);
  for (auto tag : kTags) {
    // The character after the tag keeps short tags from matching longer ones: "<body>" fails "<B"
    // because an "o" follows, then matches "<BODY". The size test comes first, so a text that ends
    // right after the tag is not read past its end.
    if (starts_with_icase(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

// Magic numbers of binary types that could plausibly be served. Text types are not
// recognised here (a sniffed "text/plain" would be ignored anyway).
std::string_view sniff_magic(std::string_view b) {
  using namespace std::literals;
  struct Magic {
    std::string_view prefix;
    std::string_view type;
  };
  // The sv suffix keeps embedded NUL bytes. Without it "\0asm" would become an empty prefix, which
  // matches every body.
  static constexpr std::array<Magic, 12> kMagic = {{
      {"\x89PNG\r\n\x1a\n"sv, "image/png"},
      {"\xff\xd8\xff"sv, "image/jpeg"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
      {"%PDF-"sv, "application/pdf"},
      {"PK\x03\x04"sv, "application/zip"},
      {"\x1f\x8b\x08"sv, "application/gzip"},
      {"\0asm"sv, "application/wasm"},
      {"wOFF"sv, "font/woff"},
      {"wOF2"sv, "font/woff2"},
      {"\0\0\1\0"sv, "image/x-icon"},
      {"BM"sv, "image/bmp"},
  }};
  for (const auto& m : kMagic) {
    if (b.substr(0, m.prefix.size()) == m.prefix) return m.type;
  }
  // Bytes 4 to 7 hold the RIFF chunk size and are skipped. The length test must come first, since
  // substr throws when its start lies past the end.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return "video/mp4";
  return {};
}

std::string_view by_extension(std::string_view path) {
  // The last dot of the whole path counts, even one in a directory name: "v1.2/readme" gives the
  // extension "2/readme", which is in no table and ends as "text/html".
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view ext = path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTable = {{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
  }};
  for (const auto& [e, type] : kTable) {
    if (e == ext) return type;
  }
  if (ext == "txt") return "text/plain";
  return "text/html";
}

}  // namespace

std::string content_type(std::string_view bytes, std::string_view path) {
  // An SVG may open with a comment, and "<!-- " would be sniffed as HTML, so these paths go
  // straight to the extension table.
  if (!ends_with(path, ".svg")) {
    if (looks_like_html(bytes)) return "text/html";
    if (auto magic = sniff_magic(bytes); !magic.empty()) return std::string(magic);
  }
  return std::string(by_extension(path));
}

}  // namespace kinlume::assets
