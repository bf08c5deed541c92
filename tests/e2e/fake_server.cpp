/*
 * Runs a Node script as a child process and steers it over loopback HTTP. The constructor blocks
 * until the child prints its first line, which carries the port the control calls then use. Each
 * of those calls throws unless the reply is 200. The destructor stops the child and reaps it.
 */
#include "fake_server.hpp"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

extern char** environ;

namespace kinlume::e2e {

FakeServer::FakeServer() {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = std::string(KINLUME_SOURCE_DIR) + "/tests/support/fake-kinlume-server.mjs";
  std::vector<std::string> argv_s = {"node", script, "--port", "0"};
  std::vector<char*> argv;
  // These pointers reach into argv_s, which must stay unchanged until the spawn returns.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start node");
  // The parent's write end is already closed, so a child that exits early ends the read instead of
  // hanging it.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  std::smatch m;
  if (!std::regex_search(line, m, std::regex("127\\.0\\.0\\.1:(\\d+)/api"))) {
    throw std::runtime_error("fake server did not start: " + line);
  }
  port_ = std::stoi(m[1]);
}

FakeServer::~FakeServer() {
  // A pid of -1 would make kill signal every process it may.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

nlohmann::json FakeServer::state() const {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Get("/__control/state");
  // A failed connection leaves res empty, so it is tested before status.
  if (!res || res->status != 200) throw std::runtime_error("fake server state");
  return nlohmann::json::parse(res->body);
}

void FakeServer::configure(const nlohmann::json& config) const {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Post("/__control/config", config.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("fake server config");
}

void FakeServer::add_records(const nlohmann::json& records) const {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Post("/__control/records", records.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("fake server records");
}

}  // namespace kinlume::e2e
