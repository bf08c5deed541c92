/*
 * Puts limits on a web view by registering one event handler for each thing the page may not do;
 * each handler settles its event through the event's own arguments. limit_page runs the
 * registering functions in turn and passes back the first failure. The handlers share no state:
 * the navigation handler holds its own copy of the origin, and the new-window handler owns the
 * host's callback. Two of the events need newer WebView2 interfaces, and a runtime that lacks one
 * still counts as success.
 */
#include "platform/windows/webview/page_limits.hpp"

#include <utility>

#include "platform/windows/webview/co_text.hpp"
#include "platform/windows/webview/web_origin.hpp"
#include "platform/windows/webview/web_view.hpp"

namespace kinlume::platform::windows {
namespace {

// Each handler answers before its event returns; a handler that can't read its event's
// address refuses all the same.
Result<void> keep_navigations_home(const ComPtr<ICoreWebView2>& view, std::string app_origin) {
  // The token is dropped on return, so this handler can't be unregistered later and stays for the
  // life of the web view. The other functions here do the same.
  EventRegistrationToken token{};
  // WebView2 raises this event for the top document; frames have a separate one, which is left
  // alone.
  const HRESULT hr = view->add_NavigationStarting(
      com_handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [app_origin = std::move(app_origin)](ICoreWebView2*,
                                               ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            const std::string address =
                SUCCEEDED(args->get_Uri(&uri)) ? take_co_text(uri) : std::string();
            if (!under_origin(address, app_origin)) args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return fail(webview2_error(hr));
  return {};
}

Result<void> hand_over_new_windows(const ComPtr<ICoreWebView2>& view,
                                   std::function<void(std::string url)> on_new_window) {
  EventRegistrationToken token{};
  const HRESULT hr = view->add_NewWindowRequested(
      com_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [on_new_window = std::move(on_new_window)](
              ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled without a new web view: no window opens, and window.open returns null.
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_co_text(uri) : "";
            // An empty std::function throws when called, so a host that gives no callback just has
            // its new windows suppressed.
            if (!address.empty() && on_new_window) on_new_window(std::move(address));
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return fail(webview2_error(hr));
  return {};
}

Result<void> cancel_downloads(const ComPtr<ICoreWebView2>& view) {
  // view4 is a second pointer to the same web view, so releasing it on return doesn't undo the
  // registration.
  auto view4 = query<ICoreWebView2_4>(view, IID_ICoreWebView2_4);
  // A runtime without the event shows its own download prompt; every runtime the SDK's
  // minimum version admits has it.
  if (!view4) return {};
  EventRegistrationToken token{};
  const HRESULT hr = view4->add_DownloadStarting(
      com_handler<ICoreWebView2DownloadStartingEventHandler>(
          IID_ICoreWebView2DownloadStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            args->put_Cancel(TRUE);
            // No download bubble either.
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return fail(webview2_error(hr));
  return {};
}

Result<void> deny_permissions(const ComPtr<ICoreWebView2>& view) {
  EventRegistrationToken token{};
  const HRESULT hr = view->add_PermissionRequested(
      com_handler<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            // The kind of permission isn't looked at, so a new kind raised through this event is
            // denied too. Left at its default state, the request would prompt the user.
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return fail(webview2_error(hr));
  return {};
}

Result<void> cancel_external_launches(const ComPtr<ICoreWebView2>& view) {
  auto view18 = query<ICoreWebView2_18>(view, IID_ICoreWebView2_18);
  // Older runtimes ask the user in a dialog of their own instead.
  if (!view18) return {};
  EventRegistrationToken token{};
  const HRESULT hr = view18->add_LaunchingExternalUriScheme(
      com_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
          IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
          [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return fail(webview2_error(hr));
  return {};
}

}  // namespace

Result<void> limit_page(const ComPtr<ICoreWebView2>& view, const std::string& app_origin,
                        std::function<void(std::string url)> on_new_window) {
  // A failure here leaves the earlier handlers registered, as nothing rolls them back.
  if (auto done = keep_navigations_home(view, app_origin); !done) return done;
  if (auto done = hand_over_new_windows(view, std::move(on_new_window)); !done) return done;
  if (auto done = cancel_downloads(view); !done) return done;
  if (auto done = deny_permissions(view); !done) return done;
  return cancel_external_launches(view);
}

}  // namespace kinlume::platform::windows
