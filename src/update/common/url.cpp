#include "update/common/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace kinlume::update {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed URL, as written (not decoded); empty when absent.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

enum class Component { Path, Query, Fragment };

// Percent-encodes what a browser encodes in that component; existing escapes stay.
std::string encode(std::string_view text, Component component, bool special) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool escape = c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>';
    switch (component) {
      case Component::Path:
        escape = escape || c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
        break;
      case Component::Query:
        escape = escape || c == '#' || (special && c == '\'');
        break;
      case Component::Fragment:
        escape = escape || c == '`';
        break;
    }
    if (escape) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  const std::string input(text);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, input.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));

  Url url;
  url.scheme = lower(part(u.get(), CURLUPART_SCHEME));
  const bool special = url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
                       url.scheme == "wss" || url.scheme == "ftp" || url.scheme == "file";
  std::string user = part(u.get(), CURLUPART_USER);
  std::string password = part(u.get(), CURLUPART_PASSWORD);
  std::string host = part(u.get(), CURLUPART_HOST);
  if (special) host = lower(host);
  std::string port = part(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  std::string path = part(u.get(), CURLUPART_PATH);
  if (path.empty()) path = "/";
  char* raw = nullptr;
  const bool has_query = curl_url_get(u.get(), CURLUPART_QUERY, &raw, 0) == CURLUE_OK;
  std::string query = raw ? raw : "";
  curl_free(raw);
  raw = nullptr;
  const bool has_fragment = curl_url_get(u.get(), CURLUPART_FRAGMENT, &raw, 0) == CURLUE_OK;
  std::string fragment = raw ? raw : "";
  curl_free(raw);

  std::string& href = url.href;
  href = url.scheme + "://";
  if (!user.empty() || !password.empty()) {
    href += user;
    if (!password.empty()) href += ":" + password;
    href += "@";
  }
  href += host;
  if (!port.empty()) href += ":" + port;
  href += encode(path, Component::Path, special);
  if (has_query) href += "?" + encode(query, Component::Query, special);
  if (has_fragment) href += "#" + encode(fragment, Component::Fragment, special);
  return url;
}

}  // namespace kinlume::update
