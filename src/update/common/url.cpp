/*
 * Turns URL text, alone or against a base, into a Url with its components and serialised forms
 * filled in. The text is trimmed and stripped of tabs and line breaks, then a state machine walks
 * it character by character, collecting pieces in a buffer and escaping them for the component
 * they belong to. Hosts go through parse_host. A failing step ends the parse with its error;
 * otherwise serialise runs last and derives href, target and port from the finished components.
 */
#include "update/common/url.hpp"

#include "update/common/ascii.hpp"
#include "update/common/percent_encoding.hpp"
#include "update/common/url_host.hpp"
#include "update/common/utf8.hpp"

namespace kinlume::update {

namespace {

// The parser's texts, in the words libcurl's URL parser used for the same faults, so that
// the texts the page sees did not change when the parser moved into the program.
constexpr std::string_view kMalformed = "Malformed input to a URL function";
constexpr std::string_view kBadScheme = "Bad scheme";
constexpr std::string_view kNoHost = "No host part in the URL";
constexpr std::string_view kBadPort = "Port number was not a decimal number between 0 and 65535";

constexpr std::size_t kMaxInput = 8'000'000;
// Lies beyond U+10FFFF, so the end marker cannot be mistaken for a character of the text.
constexpr char32_t kEnd = 0xFFFFFFFF;

Error error(std::string_view text) { return fail(std::string(text)); }

// The characters each component escapes (beyond controls and non-ASCII, which all do).
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets build on one another: Path and SpecialQuery extend Query, and Userinfo extends Path.
// '%' is in none of them, so an escape already in the text stays as it is and "%20" does not
// become "%2520".
bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

// An unescaped character is printable ASCII, so the cast loses nothing. Others are escaped byte by
// byte in UTF-8: é becomes "%C3%A9".
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  utf8_append(bytes, c);
  out += percent_encode(bytes, [](unsigned char) { return true; });
}

std::string encoded(std::u32string_view text, EncodeSet set) {
  std::string out;
  for (char32_t c : text) append_encoded(out, c, set);
  return out;
}

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" is special but has no port, so it falls through with the unknown schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The range test must come before the cast: U+0141 cut to one byte would read as 'A'.
constexpr bool is_alpha32(char32_t c) { return c < 0x80 && is_alpha(static_cast<char>(c)); }
constexpr bool is_digit32(char32_t c) { return c >= '0' && c <= '9'; }
constexpr char32_t lower32(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_alpha32(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter must stand as a whole segment: "C:/x" qualifies, "C:x" does not.
bool starts_with_drive_letter(std::u32string_view s) {
  return s.size() >= 2 && is_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Escaped dots count as well, in either case, because the path keeps the escapes it was given.
bool is_single_dot(std::string_view s) { return s == "." || lower(std::string(s)) == "%2e"; }

bool is_double_dot(std::string_view s) {
  const std::string l = lower(std::string(s));
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// The whole text between the C0-control-or-space trimming and the tab and newline removal
// a browser applies before it reads a URL.
std::u32string cleaned(std::string_view text) {
  std::u32string in = utf8_decode(text);
  std::size_t start = 0;
  std::size_t end = in.size();
  while (start < end && in[start] <= 0x20) ++start;
  while (end > start && in[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out.push_back(in[i]);
  }
  return out;
}

// Needs the components complete. `target` is the path with the query and without the fragment.
void serialise(Url& url) {
  std::string out = url.scheme + ":";
  if (url.has_host) {
    out += "//";
    // A password alone still needs the "@" and its colon, as in "//:pw@host".
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += url.host;
    if (url.written_port) out += ":" + std::to_string(*url.written_port);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    // "/." keeps a path that starts with "//" from reading as an authority.
    out += "/.";
  }
  const std::string pathname = url.pathname();
  out += pathname;
  url.target = pathname;
  if (url.query) {
    out += "?" + *url.query;
    url.target += "?" + *url.query;
  }
  if (url.fragment) out += "#" + *url.fragment;
  url.href = std::move(out);
  // `port` is the effective one: the written port, else the scheme's default, else 0.
  url.port = url.written_port ? *url.written_port : default_port(url.scheme).value_or(0);
}

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment
};

// Holds one parse. p_ is the current position, and a state that wants the next state to see the
// same character steps p_ back by one, which the loop's increment undoes.
class Parser {
 public:
  Parser(std::u32string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url> run() {
    for (;; ++p_) {
      if (auto failure = step()) return *failure;
      // Tested after the step, so the end marker is handed to a state as well and can flush the
      // buffer. A state that steps back at the end keeps the loop going for its successor.
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
    }
    serialise(url_);
    return std::move(url_);
  }

 private:
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(in_.size()) ? in_[static_cast<std::size_t>(i)]
                                                                 : kEnd;
  }
  char32_t c() const { return at(p_); }
  std::u32string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() ? std::u32string_view(in_).substr(next) : std::u32string_view();
  }
  std::u32string_view rest_from_here() const {
    const auto here = static_cast<std::size_t>(p_);
    return here < in_.size() ? std::u32string_view(in_).substr(here) : std::u32string_view();
  }
  bool special() const { return special_scheme(url_.scheme); }
  // Special schemes treat a backslash as a slash; for others it is an ordinary character.
  bool slash_like() const { return c() == '/' || (special() && c() == '\\'); }

  // "?" begins the query and "#" the fragment, each empty so far; true when `ch` was one.
  bool begin_query_or_fragment(char32_t ch) {
    if (ch == '?') {
      url_.query = "";
      state_ = State::Query;
      return true;
    }
    if (ch == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
      return true;
    }
    return false;
  }

  // Requires a non-null base. An absent host or port is copied as absent.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.has_host = base_->has_host;
    url_.written_port = base_->written_port;
  }

  // On failure the parse_host error is passed on and url_ stays as it was.
  std::optional<Error> set_host(std::u32string_view text) {
    auto host = parse_host(utf8_encode(text), !special());
    if (!host) return std::move(host).take_error();
    url_.host = std::move(*host);
    url_.has_host = true;
    return std::nullopt;
  }

  std::optional<Error> step() {
    const char32_t ch = c();
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha32(ch)) {
          buffer_.push_back(lower32(ch));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --p_;
        }
        break;

      case State::Scheme:
        if (is_alpha32(ch) || is_digit32(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_.push_back(lower32(ch));
        } else if (ch == ':') {
          url_.scheme = utf8_encode(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            // With a base of the same scheme, "https:x" is read as relative to it; without one, x
            // is the host.
            state_ = State::File;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with(U"/")) {
            state_ = State::PathOrAuthority;
            // The slash was already seen by looking ahead, so it is skipped.
            ++p_;
          } else {
            url_.opaque_path = true;
            // An opaque path is a single string in path[0], which must exist before the OpaquePath
            // state appends to it.
            url_.path = {""};
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // What looked like a scheme was not one, as in "foo/bar". Position -1 becomes 0 after
          // the loop's increment, so reading starts over.
          p_ = -1;
        }
        break;

      case State::NoScheme:
        // Relative text needs a base, and a base with an opaque path, such as "mailto:x", accepts
        // only a fragment.
        if (!base_ || (base_->opaque_path && ch != '#')) return error(kBadScheme);
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          url_.fragment = "";
          state_ = State::Fragment;
        } else {
          state_ = base_->scheme == "file" ? State::File : State::Relative;
          --p_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (ch == '/' && remaining().starts_with(U"/")) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        break;

      case State::PathOrAuthority:
        if (ch == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        break;

      case State::Relative:
        // The states leading here have already made sure that base_ is not null.
        url_.scheme = base_->scheme;
        if (slash_like()) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          // An empty reference keeps the base's path and query; its fragment is not taken over.
          url_.query = base_->query;
          if (!begin_query_or_fragment(ch) && ch != kEnd) {
            url_.query.reset();
            // Only the last segment is replaced: "c" against "/a/b" gives "/a/c".
            shorten_path(url_);
            state_ = State::Path;
            --p_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state_ = State::Authority;
        } else {
          // A single slash keeps the authority but starts with an empty path and no query.
          copy_authority_from_base();
          state_ = State::Path;
          --p_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Two slashes are expected, but "https:/host" and "https:host" are read the same way, as
        // the next state skips whatever slashes there are.
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (ch == '/' && remaining().starts_with(U"/")) {
          ++p_;
        } else {
          --p_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::Authority;
          --p_;
        }
        break;

      case State::Authority:
        if (ch == '@') {
          // An earlier "@" turns out to belong to the credentials, so it is put back escaped:
          // "a@b@h" gives the username "a%40b" and the host h.
          if (at_sign_seen_) buffer_.insert(0, U"%40");
          at_sign_seen_ = true;
          for (char32_t b : buffer_) {
            // The first colon separates username and password and is dropped; later ones are
            // escaped into the password.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password : url_.username, b,
                           EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (ch == kEnd || ch == '?' || ch == '#' || slash_like()) {
          if (at_sign_seen_ && buffer_.empty()) return error(kNoHost);
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(ch);
        }
        break;

      case State::Host:
        // Inside brackets a colon belongs to an IPv6 address, so in "[::1]:81" only the last one
        // begins the port.
        if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return error(kNoHost);
          if (auto failure = set_host(buffer_)) return failure;
          buffer_.clear();
          state_ = State::Port;
        } else if (ch == kEnd || ch == '?' || ch == '#' || slash_like()) {
          --p_;
          if (special() && buffer_.empty()) return error(kNoHost);
          if (auto failure = set_host(buffer_)) return failure;
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_.push_back(ch);
        }
        break;

      case State::Port:
        if (is_digit32(ch)) {
          buffer_.push_back(ch);
        } else if (ch == kEnd || ch == '?' || ch == '#' || slash_like()) {
          // A colon with no digits behind it is accepted and leaves no port.
          if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (char32_t d : buffer_) {
              value = value * 10 + (d - '0');
              // Checked at each digit, so a long run of digits is refused before the 32-bit value
              // can overflow.
              if (value > 65535) return error(kBadPort);
            }
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url_.scheme) == port) {
              url_.written_port.reset();
            } else {
              url_.written_port = port;
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --p_;
        } else {
          return error(kBadPort);
        }
        break;

      case State::File:
        url_.scheme = "file";
        url_.host.clear();
        url_.has_host = true;
        if (ch == '/' || ch == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.has_host = base_->has_host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (!begin_query_or_fragment(ch) && ch != kEnd) {
            url_.query.reset();
            if (!starts_with_drive_letter(rest_from_here())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        break;

      case State::FileSlash:
        if (ch == '/' || ch == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.has_host = base_->has_host;
            if (!starts_with_drive_letter(rest_from_here()) && !base_->path.empty() &&
                is_normalized_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        break;

      case State::FileHost:
        if (ch == kEnd || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --p_;
          if (is_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter is the path's, the buffer goes on into it.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host.clear();
            url_.has_host = true;
            state_ = State::PathStart;
          } else {
            if (auto failure = set_host(buffer_)) return failure;
            if (url_.host == "localhost") url_.host.clear();
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(ch);
        }
        break;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (ch != '/' && ch != '\\') --p_;
        } else if (!begin_query_or_fragment(ch) && ch != kEnd) {
          state_ = State::Path;
          if (ch != '/') --p_;
        }
        break;

      case State::Path:
        if (ch == kEnd || slash_like() || ch == '?' || ch == '#') {
          const std::string segment = utf8_encode(buffer_);
          const bool slash = slash_like();
          if (is_double_dot(segment)) {
            shorten_path(url_);
            // Without a slash behind it, ".." is the last segment, and the empty one added keeps
            // the trailing slash: "/a/b/.." gives "/a/".
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(segment) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot(segment)) {
            // A single dot followed by a slash reaches none of the branches and vanishes, so
            // "/a/./b" gives "/a/b".
            std::string item = segment;
            if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer_)) {
              // Normalises "C|" to "C:", the form in which shorten_path recognises a drive.
              item[1] = ':';
            }
            url_.path.push_back(std::move(item));
          }
          buffer_.clear();
          // After a slash or at the end this does nothing, and the state remains Path.
          begin_query_or_fragment(ch);
        } else {
          // The segment is kept escaped; dot segments are recognised in that form.
          std::string piece;
          append_encoded(piece, ch, EncodeSet::Path);
          for (char b : piece) buffer_.push_back(static_cast<unsigned char>(b));
        }
        break;

      case State::OpaquePath:
        if (begin_query_or_fragment(ch)) break;
        if (ch == ' ') {
          // A space before "?" or "#" is escaped so that it does not end up last.
          const char32_t next = at(p_ + 1);
          url_.path[0] += (next == '?' || next == '#') ? "%20" : " ";
        } else if (ch != kEnd) {
          append_encoded(url_.path[0], ch, EncodeSet::C0);
        }
        break;

      case State::Query:
        // The query is escaped in one go when it ends; special schemes also escape the apostrophe.
        if (ch == '#' || ch == kEnd) {
          *url_.query += encoded(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer_.clear();
          if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_.push_back(ch);
        }
        break;

      case State::Fragment:
        // "#" is kept as it is, since no later character ends the fragment.
        if (ch != kEnd) append_encoded(*url_.fragment, ch, EncodeSet::Fragment);
        break;
    }
    return std::nullopt;
  }

  std::u32string in_;
  // Borrowed and may be null; it must outlive the parser.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Shared by the states, so each must leave it empty for the next. The exceptions are the first
  // letter of a scheme and the drive letter FileHost leaves for Path.
  std::u32string buffer_;
  // Signed, because a restart sets it to -1.
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Result<Url> parse(std::string_view text, const Url* base) {
  // The limit counts bytes and is applied before the text is decoded into wider characters.
  if (text.size() > kMaxInput) return error(kMalformed);
  return Parser(cleaned(text), base).run();
}

}  // namespace

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  // Each segment brings its own slash, so no segments give "" and one empty segment gives "/".
  for (const std::string& segment : path) out += "/" + segment;
  return out;
}

Result<Url> parse_url(std::string_view text) { return parse(text, nullptr); }

// `base` is read only during the call; the result holds copies of what it takes from it.
Result<Url> resolve_url(const Url& base, std::string_view reference) {
  return parse(reference, &base);
}

}  // namespace kinlume::update
