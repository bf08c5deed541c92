// The WebView2 web view of a window, created in the order the host relies on: the
// environment (data folder, browser arguments, language), the controller, the settings,
// the host's origins and the document-start scripts, the page's limits, drops, and only
// then the navigation. A renderer or browser process that ends unasked is reported to the
// host, which decides whether the page comes back.
#include "platform/windows/webview/web_view.hpp"

#include <WebView2.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "platform/windows/system_message.hpp"
#include "platform/windows/webview/environment_options.hpp"
#include "platform/windows/webview/missing_runtime_dialog.hpp"
#include "platform/windows/webview/page_limits.hpp"
#include "platform/windows/webview/webview2_view.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume::platform::windows {
namespace {

constexpr wchar_t kBrowserArguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The loader's answer when no runtime is available to this user.
constexpr HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The outcome of one asynchronous creation step.
template <typename Interface>
struct Completion {
  std::optional<HRESULT> result;
  ComPtr<Interface> object;
};

}  // namespace

Result<void> WebView2View::build() {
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
    defer([this, url = std::move(url)] {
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

void WebView2View::fit(const RECT& bounds) {
  if (controller_) controller_->put_Bounds(bounds);
}

void WebView2View::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2View::close() {
  closed_ = true;
  if (controller_) controller_->Close();
  let_go();
}

void WebView2View::defer(std::function<void()> task) {
  post_([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

Result<void> WebView2View::apply_settings() {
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

Result<void> WebView2View::watch_processes() {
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
                defer([this] { renderer_gone(); });
                break;
              // The browser process ended and took this web view with it.
              case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                defer([this] { browser_gone(); });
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

void WebView2View::renderer_gone() {
  if (closed_ || !view_ || !setup_.on_renderer_gone) return;
  if (!setup_.on_renderer_gone()) return;
  if (closed_ || !view_) return;
  view_->Navigate(widen(setup_.start_url).c_str());
}

void WebView2View::browser_gone() {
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

void WebView2View::let_go() {
  controller_.Reset();
  view_.Reset();
  environment_.Reset();
  auto calls = std::move(calls_);
  for (auto& [id, done] : calls) done(fail("the window is closed"));
}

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
                                                 WebViewSetup setup, const Pump& pump,
                                                 Post post) {
  auto view = std::make_unique<WebView2View>(window_label, std::move(setup), parent, pump,
                                             std::move(post));
  auto built = view->build();
  if (!built) return std::move(built).take_error();
  return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace kinlume::platform::windows
