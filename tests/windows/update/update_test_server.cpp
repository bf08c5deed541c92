// The update server of the update driver's tests under Wine: a native program (the test
// servers are built on OpenSSL and POSIX sockets) that serves the files of a folder over
// HTTPS, each read again at every request so that a test can write its manifests once it
// knows the port. For each file F present at start:
//   /files/F     the file
//   /to-http/F   a redirect to the same file over plain http
//   /silent/F    the head with the file's length and its first half, then nothing more
// It prints one line "port=PORT ca=<PEM file>" and serves until its standard input closes.
//
//   kinlume_update_test_server <folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"

namespace fs = std::filesystem;
using kinlume::test_support::HttpsServer;
using kinlume::test_support::TestCa;

namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kinlume_update_test_server <folder>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  TestCa ca;
  HttpsServer server(ca);
  const std::string port = std::to_string(server.port());
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const fs::path path = entry.path();
    server.route("/files/" + name, [path](const httplib::Request& request, httplib::Response& response) {
      HttpsServer::reply(200, read(path), "application/octet-stream")(request, response);
    });
    server.route("/to-http/" + name, HttpsServer::redirect("http://localhost:" + port + "/files/" + name));
    server.route("/silent/" + name, [&server, path](const httplib::Request& request, httplib::Response& response) {
      const std::string body = read(path);
      server.stall_body(body.substr(0, body.size() / 2), body.size(), "application/octet-stream")(request,
                                                                                                 response);
    });
  }
  std::cout << "port=" << port << " ca=" << ca.pem_file().string() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.release();
  return 0;
}
