// Minisign keys and signatures. The input is the public-key file, the signature file and
// the package, separated by "\n--8<--\n" lines; the two files are base64-encoded here as
// the configuration and the manifest carry them, unless the input starts with "base64\n"
// (then they are taken as given, to reach the outer decoder too).
//
// What a forger can't do must stay impossible: a signature that verifies must stop
// verifying when one byte of the package or of the trusted comment changes. What a
// signer does must always work: the package signed here with our own key, in both forms,
// with any one-line comment, verifies. Every error is one of the documented texts.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_signer.hpp"
#include "update/package/minisign.hpp"

namespace {

using kinlume::fuzz::base64;
using kinlume::fuzz::Signer;
using kinlume::update::verify_signature;

constexpr std::string_view kSeparator = "\n--8<--\n";
constexpr std::string_view kVerificationFailed = "The signature verification failed";

bool documented(const std::string& error) {
  for (std::string_view text :
       {"Invalid encoding in minisign data",
        "This signature algorithm is not supported by this implementation",
        "The signature was created with a different key than the one provided",
        "The signature verification failed"}) {
    if (error == text) return true;
  }
  // The decoding message (it quotes the base64 text) and the base64 decoder's own texts.
  return error.starts_with("The signature ") || error.find("base64") != std::string::npos ||
         error.find("Base64") != std::string::npos;
}

void check_error(const kinlume::Result<void>& result) {
  if (result) return;
  FUZZ_CHECK(documented(result.error()), result.error().c_str());
  FUZZ_CHECK(kinlume::fuzz::valid_utf8(result.error()), "error texts travel as JSON text");
}

std::vector<std::string_view> split(std::string_view input) {
  std::vector<std::string_view> parts;
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = input.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(input);
  while (parts.size() < 3) parts.insert(parts.begin(), std::string_view());
  return parts;
}

// The trusted-comment line changed by one appended character.
std::string with_changed_comment(std::string_view signature_file) {
  std::string text(signature_file);
  const std::size_t at = text.find("\ntrusted comment: ");
  if (at == std::string::npos) return {};
  std::size_t end = text.find('\n', at + 1);
  if (end == std::string::npos) end = text.size();
  if (end > 0 && text[end - 1] == '\r') --end;
  text.insert(end, "!");
  return text;
}

std::string decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(length);
  return out;
}

// Key id and public key of a public-key file's key line (line 2), or nothing.
std::string key_and_id(std::string_view file) {
  const std::size_t first = file.find('\n');
  if (first == std::string_view::npos) return {};
  std::string_view line = file.substr(first + 1);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string bytes = decode(line);
  return bytes.size() == 42 ? bytes.substr(2) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Signer signer = [] {
    FUZZ_CHECK(sodium_init() >= 0, "libsodium");
    return Signer();
  }();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool given_as_base64 = input.starts_with("base64\n");
  if (given_as_base64) input.remove_prefix(7);
  const auto parts = split(input);
  const std::string_view key_part = parts[0], signature_part = parts[1];
  const std::vector<std::uint8_t> package(parts[2].begin(), parts[2].end());

  const std::string key = given_as_base64 ? std::string(key_part) : base64(key_part);
  const std::string signature =
      given_as_base64 ? std::string(signature_part) : base64(signature_part);
  const auto result = verify_signature(package, signature, key);
  check_error(result);
  if (result) {
    std::vector<std::uint8_t> changed = package;
    if (changed.empty()) {
      changed.push_back(0);
    } else {
      changed.back() ^= 1;
    }
    const auto forged = verify_signature(changed, signature, key);
    FUZZ_CHECK(!forged && forged.error() == kVerificationFailed, "a changed package fails");
    if (!given_as_base64) {
      const std::string comment_changed = with_changed_comment(signature_part);
      FUZZ_CHECK(!comment_changed.empty(), "a verified signature has a trusted comment");
      const auto forged_comment = verify_signature(package, base64(comment_changed), key);
      FUZZ_CHECK(!forged_comment && forged_comment.error() == kVerificationFailed,
                 "a changed trusted comment fails");
    }
  }

  // Our own signatures over the package, with a comment taken from the signature part
  // (printable ASCII, one line), always verify, and never under the input's key
  // unless it is ours.
  std::string comment;
  for (char c : signature_part.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7F) comment.push_back(c);
  }
  const std::string our_key = base64(signer.public_key_file());
  for (bool prehashed : {false, true}) {
    const std::string ours = base64(signer.signature_file(package, prehashed, comment));
    const auto verified = verify_signature(package, ours, our_key);
    FUZZ_CHECK(verified.ok(), "a genuine signature verifies");
    const auto under_input_key = verify_signature(package, ours, key);
    check_error(under_input_key);
    if (under_input_key) {
      FUZZ_CHECK(key_and_id(given_as_base64 ? decode(key) : std::string(key_part)) ==
                     key_and_id(signer.public_key_file()),
                 "only our own key accepts our signature");
    }
  }
  return 0;
}
