// A local HTTPS server for the download figure: serves one package of the given size at
// /package over loopback, streamed from memory (no copy per request), with a certificate
// from a certificate authority made at start. The authority's PEM is written to the given
// path so that both clients (the updater's and the curl tool) trust exactly this server.
//
//   kinlume_bench_server <size in bytes> <ca.pem path>
// Prints "URL https://127.0.0.1:<port>/package" and serves until stdin closes.
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/https_server.hpp"
#include "support/test_ca.hpp"

// Each write hands the TLS layer this much of the body.
constexpr std::size_t kPiece = 1 << 20;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kinlume_bench_server <size> <ca.pem>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const std::size_t size = std::stoull(argv[1]);
  // Random bytes: nothing on the way can make the body smaller than it is.
  std::vector<unsigned char> package(size);
  const unsigned char seed[randombytes_SEEDBYTES] = {42};
  randombytes_buf_deterministic(package.data(), package.size(), seed);

  using kinlume::test_support::HttpsServer;
  kinlume::test_support::TestCa ca("Kinlume Bench CA");
  std::filesystem::copy_file(ca.pem_file(), argv[2],
                             std::filesystem::copy_options::overwrite_existing);
  HttpsServer server(ca);
  server.route("/package", [&package](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        package.size(), "application/octet-stream",
        [&package](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::size_t n = std::min(length, kPiece);
          return sink.write(reinterpret_cast<const char*>(package.data()) + offset, n);
        });
  });
  std::cout << "URL " << server.url("/package") << std::endl;
  // Until the script that started it is done with it.
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
