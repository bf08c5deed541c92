#pragma once
// The system's texts for a name that is taken, and for a folder that is not there, as the
// program reports them.
#include <windows.h>

#include <string>

#include "platform/files.hpp"

namespace kinlume::update::testing {

inline std::string name_taken_text() { return platform::os_error_text(ERROR_FILE_EXISTS); }
inline std::string no_such_folder_text() { return platform::os_error_text(ERROR_PATH_NOT_FOUND); }

}  // namespace kinlume::update::testing
