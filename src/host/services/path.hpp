#pragma once
// The path service: lexical operations on POSIX paths (nothing touches the file
// system except `resolve`, which starts from the working folder).
#include <string>
#include <string_view>
#include <vector>

#include "host/services/command_table.hpp"

namespace kinlume::services {

namespace posix_path {
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
}  // namespace posix_path

class PathService : public CommandTable {
 public:
  PathService();
};

}  // namespace kinlume::services
