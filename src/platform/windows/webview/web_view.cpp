// The WebView2 web view of a window, created in the order the host relies on: the
// environment (data folder, browser arguments, language), the controller, the settings,
// the host's origins and the document-start scripts, the page's limits, drops, and only
// then the navigation. A renderer or browser process that ends unasked is reported to the
// host, which decides whether the page comes back.
#include "platform/windows/webview/web_view.hpp"

#include <shlwapi.h>

#include <WebView2.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/webview/co_text.hpp"
#include "platform/windows/com/com_handler.hpp"
#include "platform/windows/window/deferred_tasks.hpp"
#include "platform/windows/webview/document_script.hpp"
#include "platform/windows/webview/environment_options.hpp"
#include "platform/windows/webview/message_shim.hpp"
#include "platform/windows/webview/missing_runtime_dialog.hpp"
#include "platform/windows/webview/page_limits.hpp"
#include "platform/windows/system_message.hpp"
#include "platform/windows/webview/web_origin.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform::windows {
namespace {

constexpr wchar_t kBrowserArguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The loader's answer when no runtime is available to this user.
constexpr HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

constexpr char kLoopEnded[] = "the event loop ended while the web view was being created";

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 204: return L"No Content";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 500: return L"Internal Server Error";
    default: return L"";
  }
}

// "Name: value" lines, as CreateWebResourceResponse takes them.
std::wstring header_block(const HttpResponse& response) {
  std::string block;
  for (const auto& [name, value] : response.headers) {
    if (!block.empty()) block += "\r\n";
    block += name + ": " + value;
  }
  return widen(block);
}

// The request as the host's handlers take it, its headers as the runtime gives them (a
// fetch from the page carries its Origin, a document's request its Referer). Nothing
// when even its address can't be read.
std::optional<SchemeRequest> read_request(ICoreWebView2WebResourceRequest* request) {
  SchemeRequest out;
  LPWSTR text = nullptr;
  if (FAILED(request->get_Uri(&text)) || text == nullptr) return std::nullopt;
  out.url = take_co_text(text);
  text = nullptr;
  out.method = SUCCEEDED(request->get_Method(&text)) ? take_co_text(text) : "GET";
  if (out.method.empty()) out.method = "GET";
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (FAILED(request->get_Headers(&headers)) || !headers || FAILED(headers->GetIterator(&it)) ||
      !it) {
    return out;
  }
  BOOL has = FALSE;
  while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(it->GetCurrentHeader(&name, &value))) {
      out.headers.emplace_back(take_co_text(name), take_co_text(value));
    }
    BOOL next = FALSE;
    if (FAILED(it->MoveNext(&next)) || !next) break;
  }
  return out;
}

HttpResponse plain_text(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

// The reply to one message of the page, posted back to the document as a frame.
class WebMessageReply final : public MessageReply {
 public:
  WebMessageReply(ComPtr<ICoreWebView2> view, std::uint32_t id)
      : view_(std::move(view)), id_(id) {}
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

// The outcome of one asynchronous creation step.
template <typename Interface>
struct Completion {
  std::optional<HRESULT> result;
  ComPtr<Interface> object;
};

// A function body run by the host: its settled value comes back as a web message framed
// with a prefix no bridge message has (bridge frames begin with a digit).
constexpr std::string_view kCallPrefix = "\x01kinlume-call:";

class WebView2View final : public WebView {
 public:
  WebView2View(std::string label, WebViewSetup setup, HWND parent, Pump pump)
      : label_(std::move(label)), setup_(std::move(setup)), parent_(parent),
        pump_(std::move(pump)) {}
  ~WebView2View() override { close(); }

  Result<void> build() {
    const HWND parent = parent_;
    const Pump& pump = pump_;
    // 1. The environment.
    // The language: the user's interface language (platform::preferred_languages).
    const std::wstring language =
        setup_.languages.empty() ? std::wstring() : widen(setup_.languages.front());
    auto options = environment_options({kBrowserArguments, language});
    // What a completion handler fills in is shared with it: should the loop end during
    // the creation, the handler may still run after this object is gone.
    auto environment_done = std::make_shared<Completion<ICoreWebView2Environment>>();
    HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, widen(setup_.data_dir).c_str(), options.Get(),
        com_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [environment_done](HRESULT result, ICoreWebView2Environment* environment) {
              environment_done->object = environment;
              environment_done->result = result;
              return S_OK;
            })
            .Get());
    if (SUCCEEDED(started) && !pump([&] { return environment_done->result.has_value(); })) {
      return fail(kLoopEnded);
    }
    const HRESULT environment_result = FAILED(started) ? started : *environment_done->result;
    environment_ = environment_done->object;
    if (environment_result == kNoRuntime) {
      show_missing_runtime_dialog(parent);
      return fail(webview2_error(environment_result));
    }
    if (FAILED(environment_result)) return fail(webview2_error(environment_result));
    if (!environment_) return fail(webview2_error(E_POINTER));

    // 2. The controller, with its options where the runtime has them.
    auto controller_done = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto on_controller = com_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [controller_done](HRESULT result, ICoreWebView2Controller* controller) {
          controller_done->object = controller;
          controller_done->result = result;
          return S_OK;
        });
    auto environment10 =
        query<ICoreWebView2Environment10>(environment_, IID_ICoreWebView2Environment10);
    if (environment10) {
      ComPtr<ICoreWebView2ControllerOptions> controller_options;
      HRESULT hr = environment10->CreateCoreWebView2ControllerOptions(&controller_options);
      if (SUCCEEDED(hr)) hr = controller_options->put_IsInPrivateModeEnabled(FALSE);
      if (FAILED(hr)) return fail(webview2_error(hr));
      started = environment10->CreateCoreWebView2ControllerWithOptions(
          parent, controller_options.Get(), on_controller.Get());
    } else {
      started = environment_->CreateCoreWebView2Controller(parent, on_controller.Get());
    }
    if (FAILED(started)) return fail(webview2_error(started));
    if (!pump([&] { return controller_done->result.has_value(); })) {
      return fail(kLoopEnded);
    }
    controller_ = controller_done->object;
    if (FAILED(*controller_done->result)) return fail(webview2_error(*controller_done->result));
    if (!controller_) return fail(webview2_error(E_POINTER));
    HRESULT hr = controller_->get_CoreWebView2(&view_);
    if (FAILED(hr) || !view_) return fail(webview2_error(FAILED(hr) ? hr : E_POINTER));

    // 3. The settings.
    if (auto applied = apply_settings(); !applied) return applied;

    // 4. The host's origins and the document-start scripts, both in place before the
    // first navigation.
    if (auto served = serve_origins(); !served) return served;
    if (auto added = add_scripts(pump); !added) return added;
    if (auto listening = listen_for_messages(); !listening) return listening;
    auto limited = limit_page(view_, setup_.app_origin, [this](std::string url) {
      deferred_.post([this, url = std::move(url)] {
        if (!closed_ && setup_.on_new_window) setup_.on_new_window(url);
      });
    });
    if (!limited) return limited;
    if (auto watching = watch_processes(); !watching) return watching;

    // 5. Drops from outside never reach the page; the window's own target takes them.
    auto controller4 = query<ICoreWebView2Controller4>(controller_, IID_ICoreWebView2Controller4);
    if (controller4) {
      hr = controller4->put_AllowExternalDrop(FALSE);
      if (FAILED(hr)) return fail(webview2_error(hr));
    }

    RECT bounds{};
    GetClientRect(parent, &bounds);
    fit(bounds);
    controller_->put_IsVisible(TRUE);

    // 6. The page.
    hr = view_->Navigate(widen(setup_.start_url).c_str());
    if (FAILED(hr)) return fail(webview2_error(hr));
    return {};
  }

  void fit(const RECT& bounds) override {
    if (controller_) controller_->put_Bounds(bounds);
  }

  void parent_moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }

  void call_function(const std::string& body,
                     std::function<void(Result<std::string>)> done) override {
    if (!view_) return done(fail("the window is closed"));
    const std::uint64_t id = ++last_call_;
    calls_.emplace_back(id, std::move(done));
    const std::string prefix = "\"\\u0001kinlume-call:" + std::to_string(id);
    const std::string script =
        "(async function () {\n" + body + "\n})().then(function (value) {\n"
        "  chrome.webview.postMessage(" + prefix +
        ":ok\\n\" + JSON.stringify(value === undefined ? null : value));\n"
        "}, function (error) {\n"
        "  chrome.webview.postMessage(" + prefix + ":error\\n\" + String(error));\n"
        "});\n";
    view_->ExecuteScript(widen(script).c_str(), nullptr);
  }

  void snapshot(std::function<void(Result<std::string>)> done) override {
    if (!view_) return done(fail("the window is closed"));
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(nullptr, 0));
    if (!stream) return done(fail("could not make a memory stream"));
    auto pending = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    HRESULT hr = view_->CapturePreview(
        COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.Get(),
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

  void close() override {
    closed_ = true;
    if (controller_) controller_->Close();
    let_go();
  }

 private:
  Result<void> apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = view_->get_Settings(&settings);
    if (SUCCEEDED(hr)) hr = settings->put_IsStatusBarEnabled(FALSE);
    if (SUCCEEDED(hr)) hr = settings->put_AreDevToolsEnabled(FALSE);
    if (SUCCEEDED(hr)) hr = settings->put_IsScriptEnabled(TRUE);
    if (SUCCEEDED(hr)) hr = settings->put_IsWebMessageEnabled(TRUE);
    // Ctrl with + / - / 0 and with the wheel.
    if (SUCCEEDED(hr)) hr = settings->put_IsZoomControlEnabled(FALSE);
    if (FAILED(hr)) return fail(webview2_error(hr));
    auto settings5 = query<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5);
    if (settings5) {
      hr = settings5->put_IsPinchZoomEnabled(FALSE);
      if (FAILED(hr)) return fail(webview2_error(hr));
    }
    return {};
  }

  Result<void> serve_origins() {
    HRESULT hr = view_->add_WebResourceRequested(
        com_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return answer(args);
            })
            .Get(),
        &resource_token_);
    if (FAILED(hr)) return fail(webview2_error(hr));
    // Requests of workers too, where the runtime can tell them apart.
    auto view22 = query<ICoreWebView2_22>(view_, IID_ICoreWebView2_22);
    const bool with_kinds = static_cast<bool>(view22);
    for (const std::string* origin : {&setup_.app_origin, &setup_.bridge_origin}) {
      const std::wstring filter = widen(*origin + "/*");
      hr = with_kinds ? view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                      : view_->AddWebResourceRequestedFilter(
                            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      if (FAILED(hr)) return fail(webview2_error(hr));
    }
    return {};
  }

  // Every request the filters catch is answered here, before the event returns, on this
  // (the main) thread: one left unanswered would go to the network under the host's own
  // origins.
  HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
    // Closed: the runtime raises nothing more, and there is nothing left to answer with.
    if (!environment_) return S_OK;
    const HttpResponse response = respond(args);
    ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                  static_cast<UINT>(response.body.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> reply;
    HRESULT hr = environment_->CreateWebResourceResponse(body.Get(), response.status,
                                                         reason_phrase(response.status),
                                                         header_block(response).c_str(), &reply);
    if (FAILED(hr)) return hr;
    return args->put_Response(reply.Get());
  }

  // The host's answer; a failure on the way (a request that can't be read, a handler that
  // throws) is a short 500 rather than no answer.
  HttpResponse respond(ICoreWebView2WebResourceRequestedEventArgs* args) {
    try {
      ComPtr<ICoreWebView2WebResourceRequest> request;
      std::optional<SchemeRequest> read;
      if (SUCCEEDED(args->get_Request(&request)) && request) read = read_request(request.Get());
      if (!read) return plain_text(500, "the host could not read this request");
      if (under_origin(read->url, setup_.bridge_origin)) return setup_.serve_bridge(*read);
      if (under_origin(read->url, setup_.app_origin)) return setup_.serve_app(*read);
      // The filters' patterns are wider than the origins (another port, say): still the
      // host's to answer.
      return plain_text(404, "not found");
    } catch (const std::exception& e) {
      std::cerr << "kinlume: a request to the host failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "kinlume: a request to the host failed\n";
    }
    return plain_text(500, "the host could not answer this request");
  }

  Result<void> add_scripts(const Pump& pump) {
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

  Result<void> listen_for_messages() {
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

  void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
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

  // "<prefix><id>:ok\n<json>" or "<prefix><id>:error\n<text>".
  void settle_call(std::string_view frame) {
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

  Result<void> watch_processes() {
    HRESULT hr = view_->add_ProcessFailed(
        com_handler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
              switch (kind) {
                // The page's renderer ended (crashed or killed): the runtime shows its
                // error page in a new one.
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                  deferred_.post([this] { renderer_gone(); });
                  break;
                // The browser process ended and took this web view with it.
                case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                  deferred_.post([this] { browser_gone(); });
                  break;
                // Not the page's end. An unresponsive renderer is reported every few
                // seconds while it is busy (a loaded system, too) and may come back; a
                // frame's renderer leaves the page; GPU and utility processes are
                // restarted by the runtime.
                default:
                  break;
              }
              return S_OK;
            })
            .Get(),
        &process_token_);
    if (FAILED(hr)) return fail(webview2_error(hr));
    return {};
  }

  // The start page again, in the renderer the runtime has made, if the host wants it.
  void renderer_gone() {
    if (closed_ || !view_ || !setup_.on_renderer_gone) return;
    if (!setup_.on_renderer_gone()) return;
    if (closed_ || !view_) return;
    view_->Navigate(widen(setup_.start_url).c_str());
  }

  // The web view again, from its environment on, for as long as the host wants it and
  // every attempt fails.
  void browser_gone() {
    if (closed_) return;
    // The runtime has closed the controller already.
    let_go();
    while (!closed_ && setup_.on_renderer_gone && setup_.on_renderer_gone()) {
      if (closed_) return;
      auto built = build();
      if (closed_) return close();
      if (built) return;
      std::cerr << "kinlume: the web view could not be created again: " << built.error() << '\n';
      if (built.error() == kLoopEnded) return;
      if (controller_) controller_->Close();
      let_go();
    }
  }

  // Drops the runtime's objects; calls still waiting fail.
  void let_go() {
    controller_.Reset();
    view_.Reset();
    environment_.Reset();
    auto calls = std::move(calls_);
    for (auto& [id, done] : calls) done(fail("the window is closed"));
  }

  std::string label_;
  WebViewSetup setup_;
  HWND parent_;
  Pump pump_;
  bool closed_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  EventRegistrationToken resource_token_{};
  EventRegistrationToken message_token_{};
  EventRegistrationToken process_token_{};
  std::uint64_t last_call_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void(Result<std::string>)>>> calls_;
  // Declared last, so it goes first: its tasks refer to the members above.
  DeferredTasks deferred_;
};

}  // namespace

std::string webview2_error(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  std::string text = "WebView2 error: ";
  if (code == kNoRuntime) {
    text += "the WebView2 Runtime could not be found";
  } else {
    const std::string described = system_message(static_cast<DWORD>(code));
    text += described.empty() ? std::string("the call failed") : described;
  }
  return text + " (" + hex + ")";
}

Result<std::unique_ptr<WebView>> WebView::create(HWND parent, const std::string& window_label,
                                                 WebViewSetup setup, const Pump& pump) {
  auto view = std::make_unique<WebView2View>(window_label, std::move(setup), parent, pump);
  auto built = view->build();
  if (!built) return std::move(built).take_error();
  return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace kinlume::platform::windows
