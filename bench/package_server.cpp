// A local HTTPS server for the download figures: serves each given file at /<its name>
// over loopback, straight from a read-only mapping (no copy per request, nothing of the
// file in the server's own memory), with a certificate from a certificate authority made
// at start. The authority's PEM is written to the given path so that both clients (the
// updater's and the curl tool) trust exactly this server.
//
//   kinlume_bench_server <ca.pem path> <file>...
// Prints "URL https://127.0.0.1:<port>/" and serves until stdin closes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"

// Each write hands the TLS layer this much of the body.
constexpr std::size_t kPiece = 1 << 20;

// The whole file, mapped for the life of the process.
std::span<const char> map_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
    std::cerr << "kinlume_bench_server: can't serve " << path << "\n";
    std::exit(1);
  }
  void* address = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (address == MAP_FAILED) {
    std::cerr << "kinlume_bench_server: can't map " << path << "\n";
    std::exit(1);
  }
  return {static_cast<const char*>(address), static_cast<std::size_t>(st.st_size)};
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kinlume_bench_server <ca.pem> <file>...\n";
    return 2;
  }
  using kinlume::test_support::HttpsServer;
  kinlume::test_support::TestCa ca("Kinlume Bench CA");
  std::filesystem::copy_file(ca.pem_file(), argv[1],
                             std::filesystem::copy_options::overwrite_existing);
  HttpsServer server(ca);
  for (int i = 2; i < argc; ++i) {
    const std::span<const char> file = map_file(argv[i]);
    server.route("/" + std::filesystem::path(argv[i]).filename().string(),
                 [file](const httplib::Request&, httplib::Response& res) {
                   res.set_content_provider(
                       file.size(), "application/octet-stream",
                       [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                         const std::size_t n = std::min(length, kPiece);
                         return sink.write(file.data() + offset, n);
                       });
                 });
  }
  std::cout << "URL " << server.url("/") << std::endl;
  // Until the script that started it is done with it.
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
