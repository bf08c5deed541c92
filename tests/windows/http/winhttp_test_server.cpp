// The local servers the WinHTTP client's tests under Wine talk to. A native program (the
// test servers are built on OpenSSL and POSIX sockets): it starts them, prints one line
// "name=port ... ca=<PEM file>" and serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/credential_hops.hpp"
#include "support/https_server.hpp"
#include "support/test_ca.hpp"

using kinlume::test_support::ConnectProxy;
using kinlume::test_support::HttpsServer;
using kinlume::test_support::SilentListener;
using kinlume::test_support::TestCa;

int main() {
  TestCa ca;
  TestCa stranger("Kinlume Untrusted CA");
  // Wine's certificate policy matches a host given as an address only against the DNS
  // names (and refuses a certificate naming it both ways): 127.0.0.1, another name of this
  // server, is one of its DNS names.
  HttpsServer main_server(ca.issue({"localhost", "127.0.0.1"}, {}));
  HttpsServer other(ca);  // the same host on another port: another origin
  HttpsServer wrong_name(ca.issue({"updates.example.net"}, {}));
  HttpsServer expired(ca.issue_expired());
  HttpsServer untrusted(stranger);
  SilentListener silent;
  ConnectProxy proxy;

  const std::string port = std::to_string(main_server.port());
  const std::string body(40000, 'p');
  // The request's headers as the server saw them, one "name: value" line each.
  auto echo = [](const httplib::Request& request, httplib::Response& response) {
    std::string text;
    for (const auto& [name, value] : request.headers) {
      if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
      text += name + ": " + value + "\n";
    }
    response.set_content(text, "text/plain");
  };
  for (HttpsServer* s : {&main_server, &other, &wrong_name, &expired, &untrusted}) {
    s->route("/ok", HttpsServer::reply(200, body, "application/octet-stream"));
    s->route("/echo", echo);
  }
  main_server.route("/chunks", HttpsServer::chunked({"one,", "two,", "three"}));
  main_server.route("/huge-claim", HttpsServer::drop_body(body.substr(0, 1000), 5368709120));
  main_server.route("/endless", main_server.endless(64 * 1024));
  main_server.route("/dropped", HttpsServer::drop_body(body.substr(0, 1000), body.size()));
  main_server.route("/stalled-head", main_server.stall_then(HttpsServer::reply(200, body)));
  main_server.route("/to-http", HttpsServer::redirect("http://localhost:" + port + "/ok"));
  main_server.route("/to-file", HttpsServer::redirect("file:///etc/passwd"));
  main_server.route("/to-self", HttpsServer::redirect("/echo"));
  // The credential cases: /credentials/N redirects as case N says, to an echo of what the
  // second server received.
  const auto& hops = kinlume::test_support::credential_hops();
  for (std::size_t i = 0; i < hops.size(); ++i) {
    main_server.route("/credentials/" + std::to_string(i),
                      HttpsServer::redirect(kinlume::test_support::hop_location(
                          hops[i].target, main_server.port(), other.port(), "/echo")));
  }
  for (int i = 0; i < 30; ++i) {
    main_server.route("/hop/" + std::to_string(i), HttpsServer::redirect("/hop/" + std::to_string(i + 1)));
  }
  main_server.route("/hop/30", HttpsServer::reply(200, "arrived", "text/plain"));

  std::cout << "main=" << main_server.port() << " other=" << other.port()
            << " wrong_name=" << wrong_name.port() << " expired=" << expired.port()
            << " untrusted=" << untrusted.port() << " silent=" << silent.port()
            << " proxy=" << proxy.port()
            << " ca=" << ca.pem_file().string() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  main_server.release();
  return 0;
}
