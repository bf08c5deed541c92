// Which languages the user prefers, from the locale variables as GLib reads them.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/desktop.hpp"

namespace kinlume::platform {

// The result keeps GLib's order, most preferred first, and is empty when "C" is the only entry.
std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string lang = *name;
    // For de_DE.UTF-8 GLib also lists the plain "de_DE" and "de", so skipping the codeset form
    // loses no language; the result is "de-de", "de".
    if (lang == "C" || lang == "POSIX" || lang.find_first_of(".@") != std::string::npos) continue;
    std::replace(lang.begin(), lang.end(), '_', '-');
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(out.begin(), out.end(), lang) == out.end()) out.push_back(lang);
  }
  return out;
}

}  // namespace kinlume::platform
