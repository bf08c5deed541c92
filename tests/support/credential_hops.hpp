#pragma once
// Where the credentials of a request may go when its server redirects it: the cases of the
// updater's HTTP client on every transport. A case names where the redirect leads, seen
// from the origin the caller asked; the test that serves it makes the two servers, and
// hands over what the second one received.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kinlume::test_support {

enum class HopTarget {
  SameOrigin,     // the same scheme, host name and port
  OtherPort,      // the same host name, another port: another server
  OtherHostName,  // the same address and port under another name: 127.0.0.1 for localhost
};

struct CredentialHop {
  std::string name;
  HopTarget target;
  bool credentials_kept;
};

// An origin is scheme, host name and port as written: a server reached under another
// name or on another port is another party, whatever address it has.
inline const std::vector<CredentialHop>& credential_hops() {
  static const std::vector<CredentialHop> hops = {
      {"a redirect within the origin", HopTarget::SameOrigin, true},
      {"a redirect to another port on the same host", HopTarget::OtherPort, false},
      {"a redirect to another name for the same address", HopTarget::OtherHostName, false},
  };
  return hops;
}

// The caller asks the first server, which listens on 127.0.0.1 and is known as localhost.
inline std::string hop_start(int origin_port, const std::string& path) {
  return "https://localhost:" + std::to_string(origin_port) + path;
}

// Where the first server's redirect leads: `path` on the case's second server, which is the
// first one again unless the case takes it to the server on `other_port`.
inline std::string hop_location(HopTarget target, int origin_port, int other_port,
                                const std::string& path) {
  switch (target) {
    case HopTarget::SameOrigin:
      return hop_start(origin_port, path);
    case HopTarget::OtherPort:
      return hop_start(other_port, path);
    case HopTarget::OtherHostName:
      return "https://127.0.0.1:" + std::to_string(origin_port) + path;
  }
  return {};
}

// What the caller sends: two credentials, and a header that goes on to every hop.
inline const std::vector<std::pair<std::string, std::string>>& credential_request_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer kinlume-secret"},
      {"Cookie", "session=kinlume-secret"},
      {"X-Kinlume", "1"},
  };
  return headers;
}

// The header of that name a server received, if any.
using ReceivedHeader = std::function<std::optional<std::string>(const std::string& name)>;

// Checks what a server received: the credentials as sent, or none of them; the other
// header always.
inline void expect_received(bool credentials, const ReceivedHeader& received) {
  for (const auto& [name, value] : credential_request_headers()) {
    SCOPED_TRACE(name);
    const std::optional<std::string> got = received(name);
    if (name == "X-Kinlume" || credentials) {
      EXPECT_EQ(got, std::optional<std::string>(value));
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

}  // namespace kinlume::test_support
