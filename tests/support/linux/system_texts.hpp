#pragma once
// The system's texts for a name that is taken, and for a folder that is not there, as the
// program reports them.
#include <string>

namespace kinlume::update::testing {

inline std::string name_taken_text() { return "File exists (os error 17)"; }
inline std::string no_such_folder_text() { return "No such file or directory (os error 2)"; }

}  // namespace kinlume::update::testing
