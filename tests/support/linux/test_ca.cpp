/*
 * Builds X.509 certificates in memory with OpenSSL: a self-signed authority, and server
 * certificates signed with its key. Both kinds start from the same blank certificate, then get an
 * issuer name and extensions, and are signed last because the signature covers everything before
 * it. The authority also writes its own certificate to a private temporary directory, which lives
 * as long as the object does.
 */
#include "support/linux/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace kinlume::test_support {

namespace {

// Turns an OpenSSL failure into an exception; `what` names the step that failed.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

// The context tells OpenSSL which certificates to derive values from: key identifiers are computed
// from the subject's key or copied from the issuer. The subject's public key must therefore
// already be set. X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509Ptr new_certificate(const std::string& common_name, EVP_PKEY* key) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Versions are encoded from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  // Random serial numbers: two authorities made in one run never look alike.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial positive in 16 bytes: a first byte of 0xFF becomes 0x7F.
  // With the bit set, the encoding would need an extra leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Offsets are seconds from now. Starting a day back keeps small clock differences from making
  // the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

// Takes ownership of `bio`. The data pointer refers to the BIO's own memory, so the text is copied
// before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

}  // namespace

std::string to_pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  return bio_text(bio);
}

// No cipher or password is passed, so the key is written unencrypted.
std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio);
}

TestCa::TestCa(const std::string& name) : key_(new_key()) {
  certificate_ = new_certificate(name, key_.get());
  // Issuer and subject are the same name, which together with signing by its own key makes this a
  // self-signed root.
  X509_set_issuer_name(certificate_.get(), X509_get_subject_name(certificate_.get()));
  add_extension(certificate_.get(), certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate_.get(), certificate_.get(), NID_key_usage,
                "critical,keyCertSign,cRLSign");
  // issue() needs this identifier: the authority key identifier of each server certificate is
  // copied from it.
  add_extension(certificate_.get(), certificate_.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(certificate_.get(), key_.get(), EVP_sha256()) > 0, "CA signature");

  // The process id separates parallel test processes and the counter separates authorities within
  // one, giving for example "kinlume-test-ca-4242-0" and then "-1".
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("kinlume-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);
  file_ = dir_ / "ca.pem";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when the constructor returns.
  std::ofstream(file_) << pem();
}

TestCa::~TestCa() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

ServerCertificate TestCa::issue(const std::vector<std::string>& dns_names,
                                const std::vector<std::string>& ip_addresses) const {
  ServerCertificate out{nullptr, new_key()};
  const std::string cn = dns_names.empty() ? std::string("localhost") : dns_names.front();
  out.certificate = new_certificate(cn, out.key.get());
  // Clients find the issuer by name, so this must equal the authority's subject.
  X509_set_issuer_name(out.certificate.get(), X509_get_subject_name(certificate_.get()));
  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  X509* issuer = certificate_.get();
  add_extension(out.certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(out.certificate.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(out.certificate.get(), issuer, NID_ext_key_usage, "serverAuth");
  add_extension(out.certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
  if (!san.empty()) add_extension(out.certificate.get(), issuer, NID_subject_alt_name, san);
  check(X509_sign(out.certificate.get(), key_.get(), EVP_sha256()) > 0, "server signature");
  return out;
}

ServerCertificate TestCa::issue_expired(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses) const {
  ServerCertificate out = issue(dns_names, ip_addresses);
  // Replaces the dates issue() set: from 259200 seconds ago to 172800 seconds ago.
  X509_gmtime_adj(X509_getm_notBefore(out.certificate.get()), -3L * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(out.certificate.get()), -2L * 24 * 3600);
  // The dates are part of what is signed: sign again, so only the dates are wrong.
  check(X509_sign(out.certificate.get(), key_.get(), EVP_sha256()) > 0, "server signature");
  return out;
}

std::string TestCa::pem() const { return to_pem(certificate_.get()); }

// The reference and the file behind it are valid only while this TestCa exists.
const std::filesystem::path& TestCa::pem_file() const { return file_; }

}  // namespace kinlume::test_support
