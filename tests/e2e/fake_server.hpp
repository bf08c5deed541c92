#pragma once
// The fake Kinlume server (tests/support/fake-kinlume-server.mjs) in a child process on
// loopback, with its control interface for steering and inspecting it.
#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

namespace kinlume::e2e {

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  std::string api_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }
  nlohmann::json state() const;
  void configure(const nlohmann::json& config) const;
  // Puts records, exactly as given, at the front of a family's lists ({"devices": [...], ...}).
  void add_records(const nlohmann::json& records) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kinlume::e2e
