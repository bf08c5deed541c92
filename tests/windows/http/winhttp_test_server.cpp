// The local servers the WinHTTP client's tests under Wine talk to. A native program (the
// test servers are built on OpenSSL and POSIX sockets): it starts them, prints one line
// "name=port ... ca=<PEM file>" and serves until its standard input closes.
#include <iostream>
#include <string>

#include "support/linux/http_fault_servers.hpp"

int main() {
  using kinlume::test_support::HttpFaultServers;
  HttpFaultServers servers(HttpFaultServers::AddressName::AsDnsName);
  std::cout << servers.where() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  servers.release();
  return 0;
}
