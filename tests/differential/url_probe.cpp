// Reads one JSON object per line, {"input": ..., "base": ... or null}, and writes one per
// line: the URL's parts as a browser's URL object shows them, or {"failure": true}. The
// differential test (url_differential.mjs) asks Node's URL the same and compares.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "update/common/url.hpp"

using kinlume::Result;
using kinlume::update::Url;

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto request = nlohmann::json::parse(line);
    Result<Url> url = kinlume::fail("no base");
    if (request.at("base").is_null()) {
      url = kinlume::update::parse_url(request.at("input").get<std::string>());
    } else if (auto base = kinlume::update::parse_url(request.at("base").get<std::string>())) {
      url = kinlume::update::resolve_url(*base, request.at("input").get<std::string>());
    }
    nlohmann::json answer;
    if (!url) {
      answer["failure"] = true;
    } else {
      const std::string port = url->written_port ? std::to_string(*url->written_port) : "";
      answer["href"] = url->href;
      answer["protocol"] = url->scheme + ":";
      answer["username"] = url->username;
      answer["password"] = url->password;
      answer["host"] = url->host + (port.empty() ? "" : ":" + port);
      answer["hostname"] = url->host;
      answer["port"] = port;
      answer["pathname"] = url->pathname();
      answer["search"] = url->query && !url->query->empty() ? "?" + *url->query : "";
      answer["hash"] = url->fragment && !url->fragment->empty() ? "#" + *url->fragment : "";
    }
    std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
