#include "update/common/url.hpp"

#include <optional>

#include "update/common/ascii.hpp"
#include "update/common/percent_encoding.hpp"
#include "update/common/url_host.hpp"

namespace kinlume::update {

namespace {

// The parser's texts, in the words libcurl's URL parser used for the same faults, so that
// the texts the page sees did not change when the parser moved into the program.
constexpr std::string_view kMalformed = "Malformed input to a URL function";
constexpr std::string_view kBadScheme = "Bad scheme";
constexpr std::string_view kBadSlashes = "Unsupported number of slashes following scheme";
constexpr std::string_view kNoHost = "No host part in the URL";
constexpr std::string_view kBadPort = "Port number was not a decimal number between 0 and 65535";
constexpr std::string_view kBadFileUrl = "Bad file:// URL";
constexpr std::string_view kBadPath = "Bad path";
constexpr std::string_view kBadQuery = "Bad query";
constexpr std::string_view kBadFragment = "Bad fragment";
constexpr std::string_view kBadUser = "Bad user";
constexpr std::string_view kBadPassword = "Bad password";

constexpr std::size_t kMaxInput = 8'000'000;
constexpr std::size_t kMaxScheme = 40;

Error error(std::string_view text) { return fail(std::string(text)); }

// Control characters have no place anywhere in a URL (a space may stand in the path, the
// query and the fragment, and is escaped there).
bool has_control(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The part of a URL after its authority, refused when any of its components holds a
// control character; the text names the component.
std::optional<Error> check_path_query_fragment(std::string_view rest) {
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos && has_control(rest.substr(hash + 1))) {
    return error(kBadFragment);
  }
  rest = rest.substr(0, hash);
  const std::size_t mark = rest.find('?');
  if (mark != std::string_view::npos && has_control(rest.substr(mark + 1))) {
    return error(kBadQuery);
  }
  if (has_control(rest.substr(0, mark))) return error(kBadPath);
  return std::nullopt;
}

// The length of the scheme that starts `text` (without its ":"), or none.
std::optional<std::size_t> scheme_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && i < kMaxScheme &&
         (is_alnum(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i == 0 || i >= text.size() || text[i] != ':') return std::nullopt;
  return i;
}

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "ftps") return 990;
  return 0;
}

// Schemes whose host names are case-insensitive and whose query escapes "'" (as browsers
// treat them).
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "/a/b/../c/./d" reads "/a/c/d": "." and ".." segments as a path resolves them.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const std::size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

enum class Component { Path, Query, Fragment };

// Percent-encodes what a browser encodes in that component; existing escapes stay.
std::string encode(std::string_view text, Component component, bool special) {
  return percent_encode(text, [component, special](unsigned char c) {
    if (c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>') return true;
    switch (component) {
      case Component::Path:
        return c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
      case Component::Query:
        return c == '#' || (special && c == '\'');
      case Component::Fragment:
        return c == '`';
    }
    return false;
  });
}

// The port written in the authority (none when it is empty).
Result<std::optional<std::uint16_t>> parse_port(std::string_view digits) {
  if (digits.empty()) return std::optional<std::uint16_t>();
  for (char c : digits) {
    if (!is_digit(c)) return error(kBadPort);
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 5) return error(kBadPort);
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 65535) return error(kBadPort);
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

// Writes `url.href` and `url.target` from the path with its query and fragment.
void finish(Url& url, std::string_view rest, bool special) {
  const std::size_t hash = rest.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? "" : rest.substr(hash + 1);
  rest = rest.substr(0, hash);
  const std::size_t mark = rest.find('?');
  const bool has_query = mark != std::string_view::npos;
  const std::string_view query = has_query ? rest.substr(mark + 1) : "";
  std::string path = remove_dot_segments(rest.substr(0, mark));
  if (path.empty() || path.front() != '/') path.insert(0, "/");

  url.target = encode(path, Component::Path, special);
  if (has_query) url.target += "?" + encode(query, Component::Query, special);
  url.href += url.target;
  // An empty fragment says nothing and is left out; an empty query stays ("?" alone).
  if (!fragment.empty()) url.href += "#" + encode(fragment, Component::Fragment, special);
}

Result<Url> parse_file_url(Url url, std::string_view rest) {
  // "file:///p", "file://localhost/p" and "file:/p" name a file on this machine; a file
  // URL with any other host is refused.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    if (!rest.starts_with("/")) {
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos || lower(std::string(rest.substr(0, slash))) != "localhost") {
        return error(kBadFileUrl);
      }
      rest.remove_prefix(slash);
    }
  } else if (!rest.starts_with("/")) {
    return error(kBadFileUrl);
  }
  if (auto bad = check_path_query_fragment(rest)) return *bad;
  url.href = "file://";
  finish(url, rest, true);
  return url;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  if (text.size() > kMaxInput || text.find('\0') != std::string_view::npos) {
    return error(kMalformed);
  }
  const auto length = scheme_length(text);
  if (!length) return error(kBadScheme);
  Url url;
  url.scheme = lower(std::string(text.substr(0, *length)));
  std::string_view rest = text.substr(*length + 1);
  const bool special = special_scheme(url.scheme);
  if (url.scheme == "file") return parse_file_url(std::move(url), rest);

  std::size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  if (slashes < 1 || slashes > 3) return error(kBadSlashes);
  rest.remove_prefix(slashes);

  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.empty()) return error(kNoHost);
  if (auto bad = check_path_query_fragment(rest)) return *bad;

  std::string userinfo;
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    const std::string_view login = authority.substr(0, at);
    const std::size_t colon = login.find(':');
    const std::string_view user = login.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view() : login.substr(colon + 1);
    if (has_control(user)) return error(kBadUser);
    if (has_control(password)) return error(kBadPassword);
    if (!user.empty() || !password.empty()) {
      userinfo = std::string(user);
      if (!password.empty()) userinfo += ":" + std::string(password);
      userinfo += "@";
    }
    authority.remove_prefix(at + 1);
  }

  std::string_view host_text;
  std::string_view port_text;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return error(kBadIpv6);
    host_text = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return error(kBadPort);
    if (!after.empty()) port_text = after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    host_text = authority.substr(0, colon);
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  auto port = parse_port(port_text);
  if (!port) return std::move(port).take_error();
  if (host_text.empty()) return error(kNoHost);
  if (has_control(host_text)) return error(kBadHostname);
  auto host = host_text.front() == '[' ? normalise_ipv6(host_text)
                                       : normalise_host(host_text, special);
  if (!host) return std::move(host).take_error();
  if (special) *host = lower(std::move(*host));

  url.host = std::move(*host);
  const std::uint16_t scheme_port = default_port(url.scheme);
  url.port = port->value_or(scheme_port);
  url.href = url.scheme + "://" + userinfo + url.host;
  if (*port && (scheme_port == 0 || url.port != scheme_port)) {
    url.href += ":" + std::to_string(url.port);
  }
  finish(url, rest, special);
  return url;
}

Result<Url> resolve_url(const Url& base, std::string_view reference) {
  if (scheme_length(reference)) return parse_url(reference);
  const std::string_view href = base.href;
  const std::size_t path_start = href.find_first_of("/?#", base.scheme.size() + 3);
  const std::string_view origin = href.substr(0, path_start);
  if (reference.starts_with("//")) return parse_url(base.scheme + ":" + std::string(reference));
  if (reference.starts_with("/")) return parse_url(std::string(origin) + std::string(reference));
  const std::string_view rest = path_start == std::string_view::npos ? "/" : href.substr(path_start);
  const std::string_view path_and_query = rest.substr(0, rest.find('#'));
  const std::string_view path = path_and_query.substr(0, path_and_query.find('?'));
  std::string joined(origin);
  if (reference.empty()) {
    joined += path_and_query;
  } else if (reference.starts_with("?")) {
    joined += std::string(path) + std::string(reference);
  } else if (reference.starts_with("#")) {
    joined += std::string(path_and_query) + std::string(reference);
  } else {
    joined += std::string(path.substr(0, path.rfind('/') + 1)) + std::string(reference);
  }
  return parse_url(joined);
}

}  // namespace kinlume::update
