// The page's messages and their replies, through the transport script that every document
// gets first, and the host's own scripts: the document-start scripts and the function
// bodies tests run in the page.
#include <shlwapi.h>

#include <WebView2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/webview/co_text.hpp"
#include "platform/windows/webview/document_script.hpp"
#include "platform/windows/webview/message_shim.hpp"
#include "platform/windows/webview/web_origin.hpp"
#include "platform/windows/webview/webview2_view.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform::windows {
namespace {

// The reply to one message of the page, posted back to the document as a frame.
class WebMessageReply final : public MessageReply {
 public:
  WebMessageReply(ComPtr<ICoreWebView2> view, std::uint32_t id) : view_(std::move(view)), id_(id) {}
  ~WebMessageReply() override { post(nullptr); }
  WebMessageReply(const WebMessageReply&) = delete;
  WebMessageReply& operator=(const WebMessageReply&) = delete;

  void send(std::string_view text) override { post(&text); }

 private:
  void post(const std::string_view* text) {
    if (!view_) return;
    // Fails harmlessly once the web view has closed.
    view_->PostWebMessageAsString(widen(reply_frame(id_, text)).c_str());
    view_.Reset();
  }
  ComPtr<ICoreWebView2> view_;
  std::uint32_t id_;
};

// A function body run by the host: its settled value comes back as a web message framed
// with a prefix no bridge message has (bridge frames begin with a digit).
constexpr std::string_view kCallPrefix = "\x01kinlume-call:";

}  // namespace

Result<void> WebView2View::add_scripts(const Pump& pump) {
  // The transport first: the bridge script finds it in place.
  std::vector<std::string> scripts{web_message_shim(setup_.message_handler)};
  scripts.insert(scripts.end(), setup_.document_start_scripts.begin(),
                 setup_.document_start_scripts.end());
  struct Added {
    std::size_t completed = 0;
    HRESULT failure = S_OK;
  };
  auto added = std::make_shared<Added>();
  for (const std::string& script : scripts) {
    // Run in every document, frames included: only the application's top document gets
    // the host's.
    HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(
        widen(app_document_script(script, setup_.app_origin)).c_str(),
        com_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [added](HRESULT result, LPCWSTR) {
              if (FAILED(result)) added->failure = result;
              ++added->completed;
              return S_OK;
            })
            .Get());
    if (FAILED(hr)) return fail(webview2_error(hr));
  }
  if (!pump([&] { return added->completed == scripts.size(); })) {
    return fail(kLoopEnded);
  }
  if (FAILED(added->failure)) return fail(webview2_error(added->failure));
  return {};
}

Result<void> WebView2View::listen_for_messages() {
  HRESULT hr = view_->add_WebMessageReceived(
      com_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            receive(args);
            return S_OK;
          })
          .Get(),
      &message_token_);
  if (FAILED(hr)) return fail(webview2_error(hr));
  return {};
}

void WebView2View::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  // Only texts are frames; anything else (a JSON object) is no message of the bridge.
  if (FAILED(args->TryGetWebMessageAsString(&raw)) || raw == nullptr) return;
  const std::string frame = take_co_text(raw);
  LPWSTR source = nullptr;
  // The document that posted the message, as the permission check needs it.
  const std::string sender = SUCCEEDED(args->get_Source(&source)) ? take_co_text(source) : "";
  if (std::string_view(frame).starts_with(kCallPrefix)) {
    // The host's own function bodies run in the application's document; a result from
    // any other is none of theirs.
    if (under_origin(sender, setup_.app_origin)) settle_call(frame);
    return;
  }
  std::uint32_t id = 0;
  std::string_view text;
  if (!read_message_frame(frame, id, text)) return;
  setup_.on_message({text, sender, label_}, std::make_unique<WebMessageReply>(view_, id));
}

void WebView2View::settle_call(std::string_view frame) {
  frame.remove_prefix(kCallPrefix.size());
  const std::size_t colon = frame.find(':');
  const std::size_t cut = frame.find('\n');
  if (colon == std::string_view::npos || cut == std::string_view::npos || cut < colon) return;
  std::uint64_t id = 0;
  try {
    id = std::stoull(std::string(frame.substr(0, colon)));
  } catch (...) {
    return;
  }
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if (it->first != id) continue;
    auto done = std::move(it->second);
    calls_.erase(it);
    const std::string_view outcome = frame.substr(colon + 1, cut - colon - 1);
    const std::string value(frame.substr(cut + 1));
    if (outcome == "ok") {
      done(value);
    } else {
      done(fail(value));
    }
    return;
  }
}

void WebView2View::call_function(const std::string& body,
                                 std::function<void(Result<std::string>)> done) {
  if (!view_) return done(fail("the window is closed"));
  const std::uint64_t id = ++last_call_;
  calls_.emplace_back(id, std::move(done));
  const std::string prefix = "\"\\u0001kinlume-call:" + std::to_string(id);
  const std::string script = "(async function () {\n" + body +
                             "\n})().then(function (value) {\n"
                             "  chrome.webview.postMessage(" +
                             prefix +
                             ":ok\\n\" + JSON.stringify(value === undefined ? null : value));\n"
                             "}, function (error) {\n"
                             "  chrome.webview.postMessage(" +
                             prefix +
                             ":error\\n\" + String(error));\n"
                             "});\n";
  view_->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebView2View::snapshot(std::function<void(Result<std::string>)> done) {
  if (!view_) return done(fail("the window is closed"));
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(nullptr, 0));
  if (!stream) return done(fail("could not make a memory stream"));
  auto pending = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
  HRESULT hr =
      view_->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.Get(),
                            com_handler<ICoreWebView2CapturePreviewCompletedHandler>(
                                IID_ICoreWebView2CapturePreviewCompletedHandler,
                                [stream, pending](HRESULT result) {
                                  if (FAILED(result)) {
                                    (*pending)(fail(webview2_error(result)));
                                    return S_OK;
                                  }
                                  std::string png;
                                  STATSTG stat{};
                                  LARGE_INTEGER zero{};
                                  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
                                      SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
                                    png.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
                                    ULONG read = 0;
                                    stream->Read(png.data(), static_cast<ULONG>(png.size()), &read);
                                    png.resize(read);
                                  }
                                  (*pending)(std::move(png));
                                  return S_OK;
                                })
                                .Get());
  if (FAILED(hr)) (*pending)(fail(webview2_error(hr)));
}

}  // namespace kinlume::platform::windows
