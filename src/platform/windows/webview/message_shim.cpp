#include "platform/windows/webview/message_shim.hpp"

#include <charconv>
#include <cstdint>

#include "platform/windows/webview/document_script.hpp"

namespace kinlume::platform::windows {
namespace scripts {

// Embedded at build time from message_shim.js.
extern const std::string_view k_message_shim;

}  // namespace scripts

std::string web_message_shim(std::string_view handler) {
  // The handler name is the host's own constant; written as a string literal all the same.
  std::string script(scripts::k_message_shim);
  script += "(" + js_string(handler) + ");\n";
  return script;
}

bool read_message_frame(std::string_view frame, std::uint32_t& id, std::string_view& text) {
  const std::size_t cut = frame.find('\n');
  if (cut == std::string_view::npos || cut == 0) return false;
  const char* end = frame.data() + cut;
  auto [ptr, error] = std::from_chars(frame.data(), end, id);
  if (error != std::errc{} || ptr != end) return false;
  text = frame.substr(cut + 1);
  return true;
}

std::string reply_frame(std::uint32_t id, const std::string_view* text) {
  std::string frame = std::to_string(id);
  if (text != nullptr) {
    frame.push_back('\n');
    frame.append(*text);
  }
  return frame;
}

}  // namespace kinlume::platform::windows
