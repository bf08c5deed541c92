#pragma once
// The local servers of the HTTP client's fault table (tests/unit/update/http/fault_table.hpp):
// a healthy server with every faulty route, a second origin, one certificate fault each,
// a listener that never answers the TLS handshake and a proxy. The Linux tests start them
// inside their own program; the Windows tier's tests under Wine talk to the same servers in
// a native program (kinlume_winhttp_test_server) that prints where they are.
#include <memory>
#include <string>

namespace kinlume::test_support {

class HttpFaultServers {
 public:
  // How the main server's certificate names 127.0.0.1 (where a redirect to another name
  // for the same address lands): as an address, as OpenSSL matches it; or as a DNS name,
  // the only way Wine's certificate policy matches a host given as an address (it refuses
  // a certificate naming it both ways).
  enum class AddressName { AsAddress, AsDnsName };

  explicit HttpFaultServers(AddressName address_name = AddressName::AsAddress);
  ~HttpFaultServers();
  HttpFaultServers(const HttpFaultServers&) = delete;
  HttpFaultServers& operator=(const HttpFaultServers&) = delete;

  // "main=PORT other=PORT ... ca=PATH": each server's port by its name, and the PEM file of
  // the authority the test trusts.
  std::string where() const;

  // Lets every stalled answer go on, so that the servers can end.
  void release();

 private:
  struct Servers;
  std::unique_ptr<Servers> servers_;
};

}  // namespace kinlume::test_support
