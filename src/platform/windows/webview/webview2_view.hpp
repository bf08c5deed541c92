#pragma once
// Windows layer internals: the WebView2 web view of a window. One object, its work in one
// file per job: creation, settings and the runtime's processes (web_view.cpp), the host's
// origins answered in process (serving.cpp), the page's messages and the host's scripts
// (messaging.cpp).
#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/com/com_handler.hpp"
#include "platform/windows/webview/web_view.hpp"

namespace kinlume::platform::windows {

inline constexpr char kLoopEnded[] = "the event loop ended while the web view was being created";

class WebView2View final : public WebView {
 public:
  WebView2View(std::string label, WebViewSetup setup, HWND parent, Pump pump, Post post)
      : label_(std::move(label)),
        setup_(std::move(setup)),
        parent_(parent),
        pump_(std::move(pump)),
        post_(std::move(post)) {}
  ~WebView2View() override { close(); }

  Result<void> build();

  void fit(const RECT& bounds) override;

  void parent_moved() override;

  void call_function(const std::string& body,
                     std::function<void(Result<std::string>)> done) override;

  void snapshot(std::function<void(Result<std::string>)> done) override;

  void close() override;

 private:
  Result<void> apply_settings();

  Result<void> serve_origins();

  // Every request the filters catch is answered here, before the event returns, on this
  // (the main) thread: one left unanswered would go to the network under the host's own
  // origins.
  HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args);

  // The host's answer; a failure on the way (a request that can't be read, a handler that
  // throws) is a short 500 rather than no answer.
  HttpResponse respond(ICoreWebView2WebResourceRequestedEventArgs* args);

  Result<void> add_scripts(const Pump& pump);

  Result<void> listen_for_messages();

  void receive(ICoreWebView2WebMessageReceivedEventArgs* args);

  // "<prefix><id>:ok\n<json>" or "<prefix><id>:error\n<text>".
  void settle_call(std::string_view frame);

  Result<void> watch_processes();

  // The start page again, in the renderer the runtime has made, if the host wants it.
  void renderer_gone();

  // The web view again, from its environment on, for as long as the host wants it and
  // every attempt fails.
  void browser_gone();

  // Drops the runtime's objects; calls still waiting fail.
  void let_go();

  // Runs `task` from the event loop once the WebView2 event being handled has returned:
  // the runtime does not expect its event handlers to run a nested loop (a dialog) or to
  // replace the web view that raises them, so what the host decides about a new window or
  // a lost renderer runs from here. Dropped when this web view has gone by then.
  void defer(std::function<void()> task);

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
  Post post_;
  // Declared last, so it goes first: deferred tasks hold it weakly and are dropped once it
  // has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kinlume::platform::windows
