#pragma once
// Certificates made at test time with OpenSSL: a certificate authority of the test's own,
// and server certificates it issues. Only a client told to trust the authority's PEM file
// accepts them; nothing is installed anywhere.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kinlume::test_support {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct ServerCertificate {
  X509Ptr certificate;
  KeyPtr key;
};

class TestCa {
 public:
  // A fresh authority (P-256 key, self-signed, valid for a day either side of now).
  explicit TestCa(const std::string& name = "Kinlume Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // A server certificate for the given DNS names and IP addresses (both go into the
  // subject alternative names; the first DNS name is also the common name).
  ServerCertificate issue(const std::vector<std::string>& dns_names = {"localhost"},
                          const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

  // Like issue(), but the certificate's validity ended two days ago (it began three days
  // ago): what a server whose certificate has lapsed presents.
  ServerCertificate issue_expired(const std::vector<std::string>& dns_names = {"localhost"},
                                  const std::vector<std::string>& ip_addresses = {
                                      "127.0.0.1"}) const;

  // The authority's certificate as PEM text.
  std::string pem() const;
  // A PEM file holding the authority's certificate, written once and removed with the
  // authority: what a client is given as its extra trust anchor.
  const std::filesystem::path& pem_file() const;

 private:
  KeyPtr key_;
  X509Ptr certificate_;
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

// PEM text of a certificate or of a private key (PKCS#8).
std::string to_pem(X509* certificate);
std::string to_pem(EVP_PKEY* key);

}  // namespace kinlume::test_support
