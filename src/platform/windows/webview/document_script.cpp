#include "platform/windows/webview/document_script.hpp"

#include <cstdio>

namespace kinlume::platform::windows {

std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string app_document_script(std::string_view script, std::string_view app_origin) {
  // `location` can't be redefined by a page, and this runs before any script of the
  // document: what it reads is the document's own origin. An opaque origin ("null", as
  // about:blank or a data: document has) is never the application's.
  std::string out = "if (window === window.top && window.location.origin === ";
  out += js_string(app_origin);
  out += ") {\n";
  out += script;
  out += "\n}\n";
  return out;
}

}  // namespace kinlume::platform::windows
