#pragma once
// The app service: the application's identity as the page may ask for it, and
// app-level listeners (this desktop host raises no app-level events, so they are
// only kept until removed).
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "host/services/command_table.hpp"

namespace kinlume::services {

class AppService : public CommandTable {
 public:
  AppService();
  std::size_t listener_count() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, std::uint32_t>> listeners_;
};

}  // namespace kinlume::services
