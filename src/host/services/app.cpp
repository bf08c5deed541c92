/*
 * Answers the page's questions about the application from build-time constants and keeps a set of
 * (event, handler) pairs for app-level listeners. The constructor fills the inherited command
 * table, and dispatch then goes through that table. The listener commands parse their arguments
 * first and take the mutex only to change the set, so a bad argument leaves it untouched.
 */
#include "host/services/app.hpp"

#include "host/config/app_config.hpp"

namespace kinlume::services {

namespace {

// Both listener commands read their pair here, so a removal matches exactly what a registration
// stored. The range check makes the narrowing cast lossless.
Result<std::pair<std::string, std::uint32_t>> read_listener(bridge::Invocation& inv) {
  auto event = bridge::read_arg<std::string>(inv, "event");
  if (!event) return std::move(event).take_error();
  auto id = read_integer_arg(inv, "handler", 0, UINT32_MAX);
  if (!id) return std::move(id).take_error();
  return std::pair<std::string, std::uint32_t>(std::move(*event), static_cast<std::uint32_t>(*id));
}

}  // namespace

AppService::AppService() : CommandTable("app") {
  answer_with("version", [](auto&) -> Result<json> { return json(config::kVersion); });
  answer_with("identifier", [](auto&) -> Result<json> { return json(config::kIdentifier); });
  answer_with("framework_version",
              [](auto&) -> Result<json> { return json(config::kHostFrameworkVersion); });
  // The installer kind recorded in the build; null when it is not known.
  answer_with("bundle_type", [](auto&) -> Result<json> {
    std::string_view kind = config::package_kind();
    return kind.empty() ? json(nullptr) : json(kind);
  });
  // The host opens its one window `main` and offers no command to open another.
  answer_with("supports_multiple_windows", [](auto&) -> Result<json> { return json(false); });

  answer_with("register_listener", [this](bridge::Invocation& inv) -> Result<json> {
    auto listener = read_listener(inv);
    if (!listener) return std::move(listener).take_error();
    std::lock_guard lock(mutex_);
    // Registering the same pair twice keeps one entry, so a single removal clears it.
    listeners_.insert(std::move(*listener));
    return json(nullptr);
  });
  answer_with("remove_listener", [this](bridge::Invocation& inv) -> Result<json> {
    auto listener = read_listener(inv);
    if (!listener) return std::move(listener).take_error();
    std::lock_guard lock(mutex_);
    // Removing a pair that was not registered changes nothing and still answers null.
    listeners_.erase(*listener);
    return json(nullptr);
  });
}

std::size_t AppService::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace kinlume::services
