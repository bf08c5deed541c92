#include "support/linux/http_fault_servers.hpp"

#include <chrono>
#include <string>

#include "support/credential_hops.hpp"
#include "support/linux/https_server.hpp"
#include "support/linux/test_ca.hpp"

namespace kinlume::test_support {

struct HttpFaultServers::Servers {
  explicit Servers(AddressName address_name)
      : main(address_name == AddressName::AsDnsName ? ca.issue({"localhost", "127.0.0.1"}, {})
                                                    : ca.issue()) {}

  TestCa ca;
  TestCa stranger{"Kinlume Untrusted CA"};
  HttpsServer main;
  HttpsServer other{ca};  // the same host on another port: another origin
  HttpsServer wrong_name{ca.issue({"updates.example.net"}, {})};
  HttpsServer expired{ca.issue_expired()};
  HttpsServer untrusted{stranger};
  SilentListener silent;
  ConnectProxy proxy;
  int closed = unused_port();  // where nobody listens
};

HttpFaultServers::HttpFaultServers(AddressName address_name)
    : servers_(std::make_unique<Servers>(address_name)) {
  Servers& s = *servers_;
  HttpsServer& main = s.main;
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
  for (HttpsServer* server : {&s.main, &s.other, &s.wrong_name, &s.expired, &s.untrusted}) {
    server->route("/ok", HttpsServer::reply(200, body, "application/octet-stream"));
    server->route("/echo", echo);
  }
  main.route("/chunks", HttpsServer::chunked({"one,", "two,", "three"}));
  // A Content-Length far above the cap with little sent; one above the body (1000 bytes
  // sent, 40000 claimed, then the connection closes); one below it.
  main.route("/huge-claim", HttpsServer::drop_body(body.substr(0, 1000), 5368709120));
  main.route("/dropped", HttpsServer::drop_body(body.substr(0, 1000), body.size()));
  main.route("/short-claim", HttpsServer::raw_length(200, body, "1000"));
  // Bodies that never end: one as fast as it goes, one in small pieces every 50 ms, which
  // the no-progress limit never ends.
  main.route("/endless", main.endless(64 * 1024));
  main.route("/trickle", main.endless(64, std::chrono::milliseconds(50)));
  main.route("/stalled-head", main.stall_then(HttpsServer::reply(200, body)));
  main.route("/stalled-body", main.stall_body(body.substr(0, 1000), body.size()));
  // Redirects to plain http (a port where nobody listens), to a file, to itself.
  main.route("/to-http",
             HttpsServer::redirect("http://localhost:" + std::to_string(s.closed) + "/ok"));
  main.route("/to-file", HttpsServer::redirect("file:///etc/passwd"));
  main.route("/to-self", HttpsServer::redirect("/echo"));
  // The credential cases: /credentials/N redirects as case N says, to an echo of what the
  // second server received.
  const auto& hops = credential_hops();
  for (std::size_t i = 0; i < hops.size(); ++i) {
    main.route(
        "/credentials/" + std::to_string(i),
        HttpsServer::redirect(hop_location(hops[i].target, main.port(), s.other.port(), "/echo")));
  }
  // Thirty redirects in a row, each to the next; the last would answer.
  for (int i = 0; i < 30; ++i) {
    main.route("/hop/" + std::to_string(i), HttpsServer::redirect("/hop/" + std::to_string(i + 1)));
  }
  main.route("/hop/30", HttpsServer::reply(200, "arrived", "text/plain"));
}

HttpFaultServers::~HttpFaultServers() { release(); }

std::string HttpFaultServers::where() const {
  const Servers& s = *servers_;
  return "main=" + std::to_string(s.main.port()) + " other=" + std::to_string(s.other.port()) +
         " wrong_name=" + std::to_string(s.wrong_name.port()) +
         " expired=" + std::to_string(s.expired.port()) +
         " untrusted=" + std::to_string(s.untrusted.port()) +
         " silent=" + std::to_string(s.silent.port()) + " proxy=" + std::to_string(s.proxy.port()) +
         " closed=" + std::to_string(s.closed) + " ca=" + s.ca.pem_file().string();
}

void HttpFaultServers::release() { servers_->main.release(); }

}  // namespace kinlume::test_support
