// The frames of the WebView2 message transport, as the host reads and writes them, and the
// host's origins on Windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.hpp"
#include "platform/windows/webview/document_script.hpp"
#include "platform/windows/webview/message_shim.hpp"
#include "platform/windows/webview/web_origin.hpp"

namespace kinlume::platform::windows {
namespace {

// A frame is a decimal id, a newline and the text. Only the first newline separates, so "7\nline
// one\nline two" keeps its second one inside the text. The id has to fit 32 bits: 4294967295 is
// read, 4294967296 refused, and so is a sign, a space, a letter or no digit at all.
TEST(MessageFrame, ReadsTheIdAndTheTextOrRefusesTheFrame) {
  struct Case {
    std::string_view frame;
    std::optional<std::uint32_t> id;  // none: not a frame
    std::string_view text;
  };
  const Case cases[] = {
      {"42\n{\"cmd\":\"x\"}", 42, "{\"cmd\":\"x\"}"},
      {"0\n", 0, ""},
      {"4294967295\nmax", 4294967295u, "max"},
      {"7\nline one\nline two", 7, "line one\nline two"},
      {"4294967296\ntoo large", std::nullopt, ""},
      {"-1\nnegative", std::nullopt, ""},
      {"+1\nsigned", std::nullopt, ""},
      {" 1\nspace", std::nullopt, ""},
      {"1a\nletters", std::nullopt, ""},
      {"\nno id", std::nullopt, ""},
      {"42", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"\x01kinlume-call:1:ok\nnull", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::uint32_t id = 0;
    std::string_view text;
    const bool read = read_message_frame(c.frame, id, text);
    EXPECT_EQ(read, c.id.has_value()) << c.frame;
    // The out parameters are compared only after a successful read; what they hold after a refusal
    // is left open here.
    if (read && c.id) {
      EXPECT_EQ(id, *c.id) << c.frame;
      EXPECT_EQ(text, c.text) << c.frame;
    }
  }
}

// The text goes by pointer so that empty and absent stay apart: a pointer to an empty view still
// gets the newline, "0\n", while a null pointer gives the bare id. read_message_frame would refuse
// that bare form, as the "42" case above shows.
TEST(MessageFrame, RepliesCarryTheIdAndTheTextOrTheIdAlone) {
  const std::string_view text = "[{\"id\":1,\"value\":\"0.1.0\"}]";
  EXPECT_EQ(reply_frame(42, &text), "42\n[{\"id\":1,\"value\":\"0.1.0\"}]");
  const std::string_view empty;
  EXPECT_EQ(reply_frame(0, &empty), "0\n");
  EXPECT_EQ(reply_frame(4294967295u, nullptr), "4294967295");
}

TEST(MessageFrame, TheShimIsCalledWithTheHandlerName) {
  const std::string script = web_message_shim("kinlume");
  EXPECT_NE(script.find("chrome.webview"), std::string::npos);
  EXPECT_TRUE(script.ends_with("(\"kinlume\");\n")) << script.substr(script.size() - 40);
  // The name lands in the script as a string literal, so its quotes and backslashes must be
  // escaped or the call would not parse.
  EXPECT_TRUE(web_message_shim("a\"b\\c").ends_with("(\"a\\\"b\\\\c\");\n"));
}

TEST(WebOrigin, IsPlainHttpOnALocalhostName) {
  EXPECT_EQ(web_origin("kinlume"), "http://kinlume.localhost");
  EXPECT_EQ(web_origin("kinlume-ipc"), "http://kinlume-ipc.localhost");
}

// A matching prefix is not enough. The origin is 24 characters long, and in these cases it must be
// followed by nothing or a slash; a dot, a colon or an @ there makes it another host or port.
TEST(WebOrigin, AnAddressIsUnderItOnlyWithAPathAfterIt) {
  struct Case {
    std::string_view url;
    bool under;
  };
  const Case cases[] = {
      {"http://kinlume.localhost/index.html", true},
      {"http://kinlume.localhost/", true},
      {"http://kinlume.localhost", true},
      {"http://kinlume.localhost/a?b#c", true},
      {"http://kinlume.localhost.evil.example/", false},
      {"http://kinlume.localhost:8080/", false},
      {"http://kinlume.localhost@evil.example/", false},
      {"http://kinlume-ipc.localhost/channel/1", false},
      {"https://kinlume.localhost/", false},
      {"http://kinlume.localhos/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(under_origin(c.url, "http://kinlume.localhost"), c.under) << c.url;
  }
}

TEST(DocumentScript, RunsOnlyInTheApplicationsTopDocument) {
  EXPECT_EQ(app_document_script("f();", "http://kinlume.localhost"),
            "if (window === window.top && window.location.origin === \"http://kinlume.localhost\") {\n"
            "f();\n}\n");
  EXPECT_EQ(js_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
}

}  // namespace
}  // namespace kinlume::platform::windows
