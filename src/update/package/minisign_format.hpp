#pragma once
// The minisign file formats, in one place: a signature file is four lines (untrusted
// comment, signature line, trusted comment, global signature line); a public-key file
// is two (untrusted comment, key line). The binary lines are base64 of fixed layouts.
#include <cstddef>
#include <string_view>

namespace kinlume::update::minisign_format {

inline constexpr std::size_t kAlgorithmBytes = 2;
inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;

// Signature line: algorithm, key id, Ed25519 signature.
inline constexpr std::size_t kSignatureLineBytes =
    kAlgorithmBytes + kKeyIdBytes + kEd25519SignatureBytes;  // 74
inline constexpr std::size_t kSignatureKeyIdOffset = kAlgorithmBytes;
inline constexpr std::size_t kSignatureOffset = kAlgorithmBytes + kKeyIdBytes;

// Global signature line: Ed25519 over the signature bytes followed by the trusted comment.
inline constexpr std::size_t kGlobalSignatureLineBytes = kEd25519SignatureBytes;  // 64

// Key line: algorithm, key id, Ed25519 public key.
inline constexpr std::size_t kPublicKeyLineBytes =
    kAlgorithmBytes + kKeyIdBytes + kEd25519PublicKeyBytes;  // 42
inline constexpr std::size_t kPublicKeyKeyIdOffset = kAlgorithmBytes;
inline constexpr std::size_t kPublicKeyOffset = kAlgorithmBytes + kKeyIdBytes;

// Line numbers (0-based) inside the decoded texts.
inline constexpr std::size_t kSignatureLineIndex = 1;
inline constexpr std::size_t kTrustedCommentLineIndex = 2;
inline constexpr std::size_t kGlobalSignatureLineIndex = 3;
inline constexpr std::size_t kSignatureFileLines = 4;
inline constexpr std::size_t kPublicKeyLineIndex = 1;
inline constexpr std::size_t kPublicKeyFileLines = 2;

inline constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

// "Ed": Ed25519 over the package itself (legacy). "ED": Ed25519 over the package's
// BLAKE2b-512 digest. A key line's algorithm is "E" followed by either second letter.
inline constexpr char kAlgorithmFirst = 'E';
inline constexpr char kLegacySecond = 'd';
inline constexpr char kPrehashedSecond = 'D';
inline constexpr std::size_t kPrehashBytes = 64;  // BLAKE2b-512

}  // namespace kinlume::update::minisign_format
