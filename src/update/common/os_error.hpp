#pragma once
// The operating system's text for an error number, as the page sees it:
// "No such file or directory (os error 2)".
#include <string>

namespace kinlume::update {

std::string os_error_text(int error);

}  // namespace kinlume::update
