#pragma once
// The path service: lexical operations on paths by the rules of one system (nothing
// touches the file system except `resolve`, which starts from the working folder).
#include <string_view>

#include "host/services/command_table.hpp"
#include "platform/path_style.hpp"

namespace kinlume::services {

class PathService : public CommandTable {
 public:
  explicit PathService(platform::PathStyle style);
};

// What the page's path definitions carry for a system: its separator and the delimiter
// of its path lists.
std::string_view path_separator(platform::PathStyle style);
std::string_view path_delimiter(platform::PathStyle style);

}  // namespace kinlume::services
