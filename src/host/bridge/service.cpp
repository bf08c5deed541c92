/*
 * Builds the error texts for arguments a command cannot use.
 */
#include "host/bridge/service.hpp"

namespace kinlume::bridge {

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return fail(std::move(text));
}

std::string json_reason(const json::exception& e) {
  std::string text = e.what();
  // "[json.exception.type_error.302] type must be string" becomes "type must be string"; a text
  // without the bracketed tag stays whole.
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace kinlume::bridge
