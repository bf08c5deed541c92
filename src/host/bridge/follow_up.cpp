#include "host/bridge/follow_up.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <utility>

#include "host/bridge/prefixed_number.hpp"

namespace kinlume::bridge {
namespace {

platform::HttpResponse follow_up_response(int status, std::string_view app_origin,
                                          std::string content_type, std::string body) {
  platform::HttpResponse response;
  response.status = status;
  response.headers = {{"Access-Control-Allow-Origin", std::string(app_origin)},
                      {"Content-Type", std::move(content_type)},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

// The Origin header of a request, or empty without one.
std::string_view request_origin(const platform::SchemeRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.size() == 6 && std::equal(name.begin(), name.end(), "origin", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return value;
    }
  }
  return {};
}

}  // namespace

std::uint64_t HeldMessages::hold(std::string text) {
  std::lock_guard lock(mutex_);
  const std::uint64_t data_id = next_id_++;
  held_.emplace(data_id, std::move(text));
  return data_id;
}

std::optional<std::string> HeldMessages::take(std::uint64_t data_id) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(data_id);
  if (it == held_.end()) return std::nullopt;
  std::string text = std::move(it->second);
  held_.erase(it);
  return text;
}

void HeldMessages::clear() {
  std::map<std::uint64_t, std::string> released;
  std::lock_guard lock(mutex_);
  released.swap(held_);
}

std::size_t HeldMessages::size() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

platform::HttpResponse serve_follow_up(HeldMessages& held, const platform::SchemeRequest& request,
                                       std::string_view app_origin,
                                       std::string_view follow_up_origin) {
  if (request.method == "OPTIONS") {
    auto response = follow_up_response(204, app_origin, "text/plain", "");
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET");
    return response;
  }
  if (!request.method.empty() && request.method != "GET") {
    return follow_up_response(405, app_origin, "text/plain", "method not allowed");
  }
  // A held message goes only to the application's own document: its fetch is a cross-origin
  // request, which the web view marks with the Origin of the document that made it (no
  // script can set that header). Anything else, another origin or a request without one
  // (a frame, an image, a navigation), is refused before a held message is taken.
  if (request_origin(request) != app_origin) {
    std::cerr << "kinlume: bridge fetch refused: it comes from outside the application's origin\n";
    return follow_up_response(403, app_origin, "text/plain",
                              "refused: not the application's origin");
  }
  const std::string prefix = std::string(follow_up_origin) + "/channel/";
  std::string_view url = request.url;
  url = url.substr(0, url.find_first_of("?#"));
  auto data_id = number_after<std::uint64_t>(url, prefix);
  auto text = data_id ? held.take(*data_id) : std::nullopt;
  if (!text) return follow_up_response(404, app_origin, "text/plain", "no such channel message");
  return follow_up_response(200, app_origin, "application/json", std::move(*text));
}

}  // namespace kinlume::bridge
