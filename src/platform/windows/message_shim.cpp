/*
 * Gives a page window.webkit.messageHandlers on top of window.chrome.webview, and holds the host's
 * end of the wire format. The page sends an id, a line feed and the text; read_message_frame
 * splits that, and reply_frame answers under the same id, which settles the page's promise.
 * Replies may come in any order, since the id alone pairs them.
 */
#include "platform/windows/message_shim.hpp"

#include <charconv>
#include <cstdint>

namespace kinlume::platform::windows {
namespace {

// An id leaves `pending` with its first reply, so a second one is dropped.
constexpr std::string_view kShim = R"JS((function (handler) {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const pending = new Map();
  const draw = new Uint32Array(1);
  webview.addEventListener("message", function (event) {
    const data = event.data;
    if (typeof data !== "string") return;
    const cut = data.indexOf("\n");
    const id = Number(cut < 0 ? data : data.slice(0, cut));
    const settle = pending.get(id);
    if (settle === undefined) return;
    pending.delete(id);
    settle(cut < 0 ? undefined : data.slice(cut + 1));
  });
  function postMessage(text) {
    let id;
    do {
      window.crypto.getRandomValues(draw);
      id = draw[0];
    } while (pending.has(id));
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      webview.postMessage(id + "\n" + String(text));
    });
  }
  const handlers = {};
  handlers[handler] = Object.freeze({ postMessage: postMessage });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    enumerable: false,
    writable: false,
    configurable: true,
  });
}))JS";

}  // namespace

std::string web_message_shim(std::string_view handler) {
  // The handler name is the host's own constant; written as a JSON string all the same.
  std::string script(kShim);
  // The shim is a function expression in parentheses; this argument list calls it.
  script += "(\"";
  for (char c : handler) {
    if (c == '"' || c == '\\') script.push_back('\\');
    script.push_back(c);
  }
  script += "\");\n";
  return script;
}

bool read_message_frame(std::string_view frame, std::uint32_t& id, std::string_view& text) {
  const std::size_t cut = frame.find('\n');
  if (cut == std::string_view::npos || cut == 0) return false;
  const char* end = frame.data() + cut;
  auto [ptr, error] = std::from_chars(frame.data(), end, id);
  // The number must fill the whole prefix: "12x" stops early and 4294967296 overflows. `id` may
  // already be written by then, so it counts only on true.
  if (error != std::errc{} || ptr != end) return false;
  // A view into `frame`, valid no longer than its buffer; later line feeds stay in the text.
  text = frame.substr(cut + 1);
  return true;
}

std::string reply_frame(std::uint32_t id, const std::string_view* text) {
  std::string frame = std::to_string(id);
  // Null gives "7", which the page resolves as undefined; empty text gives "7\n", an empty string.
  if (text != nullptr) {
    frame.push_back('\n');
    frame.append(*text);
  }
  return frame;
}

}  // namespace kinlume::platform::windows
