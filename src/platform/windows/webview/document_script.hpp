#pragma once
// The form in which every document-creation script reaches WebView2. The runtime runs such
// a script in every document it creates, of any origin and in every frame; the host's
// scripts (the transport, the bridge and its key) belong to the application's top document
// alone, so each carries that check first and defines nothing anywhere else.
#include <string>
#include <string_view>

namespace kinlume::platform::windows {

// `text` as a JavaScript string literal in double quotes.
std::string js_string(std::string_view text);

// `script`, run only in a top document whose origin is `app_origin`.
std::string app_document_script(std::string_view script, std::string_view app_origin);

}  // namespace kinlume::platform::windows
