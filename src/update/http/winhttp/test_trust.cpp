/*
 * Decides whether a server's certificate may be accepted on the strength of a PEM file of extra
 * authorities. refused_as_unknown picks out the failures worth a second attempt; on that attempt
 * defer_checks_to_test_trust relaxes WinHTTP's checks before sending, and check_server makes them
 * up once connected. The work is done in check_extra_ca, which builds a chain, requires its root
 * to be in the PEM file, and then applies the TLS server policy. An empty string means accepted;
 * any other is the reason for the refusal.
 */
#include "update/http/winhttp/test_trust.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/windows/wide_string.hpp"
#include "update/http/winhttp/wine_quirks.hpp"

namespace kinlume::update::transport::winhttp {

namespace {

using platform::windows::widen;

struct StoreCloser {
  void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

// A file that can't be opened gives the same empty text as an empty one; no certificate is then
// found in it and check_extra_ca refuses the server.
std::string read_file(const std::string& path) {
  std::string text;
  FILE* file = ::_wfopen(widen(path).c_str(), L"rb");
  if (!file) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Every "-----BEGIN CERTIFICATE-----" block of `pem` added to `store`; how many were.
int add_pem_certificates(HCERTSTORE store, const std::string& pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  // `at` is moved past a block's end marker before the block is decoded, so a `continue` below
  // goes on with the next block instead of meeting the same one again.
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    // With no output buffer the call only reports the size needed; the second call decodes into a
    // buffer of that size.
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      continue;
    }
    // A certificate that appears twice is stored and counted twice, which does no harm because the
    // caller only compares the count with 0.
    if (::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++added;
    }
  }
  return added;
}

// The CERT_E_ constants are signed HRESULTs while the status arrives as a DWORD, so it is cast
// back before the comparison. A code without a case of its own is shown in hexadecimal.
std::string policy_error_text(DWORD error) {
  // Worded like the Linux client's TLS library, so that one failure reads alike on both.
  switch (static_cast<HRESULT>(error)) {
    case CERT_E_CN_NO_MATCH:
      return "no alternative certificate subject name matches the host name";
    case CERT_E_EXPIRED:
      return "certificate has expired or is not yet valid";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
      return "unable to get local issuer certificate";
    case CERT_E_WRONG_USAGE:
      return "the certificate is not for TLS servers";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "the certificate chain is not trusted (0x%08lx)",
                    static_cast<unsigned long>(error));
      return text;
    }
  }
}

}  // namespace

// The flags are compared for equality, not tested for a bit: an unknown authority together with a
// lapsed date gives false, so such a chain gets no second attempt. Flags of 0 mean that no fault
// was named, and the error code alone decides.
bool refused_as_unknown(DWORD code, DWORD certificate_flags) {
  if (code == ERROR_WINHTTP_SECURE_INVALID_CA) return true;
  if (code == ERROR_WINHTTP_SECURE_FAILURE &&
      (certificate_flags == 0 || certificate_flags == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA)) {
    return true;
  }
  return wine_refused_chain(code, certificate_flags);
}

// Once these flags are set, WinHTTP no longer refuses a wrong name, a lapsed date or an unknown
// authority on this request, so the caller must run check_server before it reads the answer.
bool defer_checks_to_test_trust(HINTERNET request) {
  DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                   SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
  return ::WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
}

TrustCheck check_server(HINTERNET request, const std::string& host, const std::string& pem_file) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      !certificate) {
    return {::GetLastError(), {}};
  }
  // The query hands over a certificate context that must be freed here; the verdict is a string of
  // its own and outlives it.
  TrustCheck check{std::nullopt, check_extra_ca(certificate, widen(host), pem_file)};
  ::CertFreeCertificateContext(certificate);
  return check;
}

std::string check_extra_ca(PCCERT_CONTEXT server, const std::wstring& host,
                           const std::string& pem_file) {
  // Two stores, because they answer different questions: `pool` offers every certificate that may
  // help build the chain, while `anchors` holds only those of the PEM file and decides which root
  // counts.
  Store anchors(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  Store pool(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!anchors || !pool) return "the certificate store could not be opened";
  if (add_pem_certificates(anchors.get(), read_file(pem_file)) == 0) {
    return "unable to get local issuer certificate";
  }
  ::CertAddStoreToCollection(pool.get(), anchors.get(), 0, 0);
  // These are the certificates the server sent along. Without them a chain that runs through an
  // intermediate missing from the PEM file could not be built.
  if (server->hCertStore) ::CertAddStoreToCollection(pool.get(), server->hCertStore, 0, 0);

  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  // The null arguments select the default chain engine and the current time for the validity
  // dates.
  if (!::CertGetCertificateChain(nullptr, server, nullptr, pool.get(), &para, 0, nullptr, &raw)) {
    return "unable to get local issuer certificate";
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(raw);

  // The chain must end in one of the extra authorities themselves: being unknown to the
  // system store is the only fault let pass, and only for them.
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  // Element 0 is the server's certificate and the last one the chain's end: with server,
  // intermediate and root, cElement is 3 and the root is element 2.
  if (chain->cChain != 1 || simple->cElement == 0) return "unable to get local issuer certificate";
  const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // CERT_FIND_EXISTING looks for this exact certificate, so an authority that merely bears the
  // same name does not match. Only its presence matters, and the returned context is released at
  // once.
  const CERT_CONTEXT* anchor = ::CertFindCertificateInStore(anchors.get(), X509_ASN_ENCODING, 0,
                                                            CERT_FIND_EXISTING, root, nullptr);
  if (!anchor) return "unable to get local issuer certificate";
  ::CertFreeCertificateContext(anchor);
  const DWORD allowed = CERT_TRUST_IS_UNTRUSTED_ROOT;
  // An untrusted root alone masks to 0 and passes, since the anchor test above has settled that
  // point. If the date bit is set too, it survives the mask and is reported as expired; other
  // leftover bits get the issuer text.
  if ((chain->TrustStatus.dwErrorStatus & ~allowed) != 0) {
    if (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) {
      return policy_error_text(static_cast<DWORD>(CERT_E_EXPIRED));
    }
    return policy_error_text(static_cast<DWORD>(CERT_E_CHAINING));
  }

  // The TLS server policy with the host name: names, validity, usage, basic constraints.
  std::wstring name = host;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // Leaves the unknown authority out of the policy's verdict, as the root was matched against the
  // PEM file above; the name is still checked.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value only says whether the policy could be evaluated; the verdict itself is in
  // status.dwError, so both have to be tested.
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return policy_error_text(::GetLastError());
  }
  if (status.dwError != 0) return policy_error_text(status.dwError);
  return {};
}

}  // namespace kinlume::update::transport::winhttp
