/*
 * Appends the number to the system's message, so both reach the reader.
 */
#include "update/common/os_error.hpp"

#include <system_error>

namespace kinlume::update {

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace kinlume::update
