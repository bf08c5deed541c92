#pragma once
// The page's message transport on WebView2. The host's bridge script posts through
// window.webkit.messageHandlers.<handler>.postMessage(text) and awaits the host's reply
// as the promise's value; WebView2 offers one-way web messages instead. The shim, run in
// the top document before any other script, gives the page that same call on top of them:
//
//   page -> host   "<id>\n<text>"   id: a fresh random 32-bit number per pending message
//   host -> page   "<id>\n<reply>"  resolves that message's promise with the reply text
//                  "<id>"           resolves it with undefined (the host let it go unanswered)
#include <cstdint>
#include <string>
#include <string_view>

namespace kinlume::platform::windows {

std::string web_message_shim(std::string_view handler);

// A posted frame split into its id and text; false when it is not one.
bool read_message_frame(std::string_view frame, std::uint32_t& id, std::string_view& text);
std::string reply_frame(std::uint32_t id, const std::string_view* text);

}  // namespace kinlume::platform::windows
