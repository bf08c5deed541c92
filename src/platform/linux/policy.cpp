// What the page may do in its window: navigations stay on the application's origin, new
// windows go to the host, permissions are denied and downloads cancelled; each refusal
// is reported.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/gtk_web_window.hpp"

namespace kinlume::platform {
namespace {

// Whether an address the engine hands over (scheme and host already lower-case) names a
// document of `origin`: the origin itself, then the end or a path, query or fragment.
// "kinlume://localhost.evil", "kinlume://localhost:8080" and "kinlume://localhost@evil"
// are other origins.
bool under_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// One line on stderr for each thing the window refused, with the address it named (cut
// short: a page can make addresses of any length).
void report_refusal(std::string_view what, std::string_view uri) {
  constexpr std::size_t kShown = 200;
  std::cerr << "kinlume: the window keeps to its page: " << what << ' ' << uri.substr(0, kShown)
            << (uri.size() > kShown ? "..." : "") << std::endl;
}

std::string request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

}  // namespace

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (uri == "about:blank" || uri.starts_with("about:blank?") ||
          uri.starts_with("about:blank#")) {
        report_refusal("refused a navigation to", uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      const std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      w->hand_over_new_window(uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const gchar* uri =
          webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      const std::string_view address = uri != nullptr ? uri : "";
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !under_origin(address, w->setup_.app_origin)) {
        report_refusal("refused a navigation to", address);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        report_refusal("refused a download of", address);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<GtkWebWindow*>(self)->hand_over_new_window(uri != nullptr ? uri : "");
  return nullptr;
}

void GtkWebWindow::hand_over_new_window(std::string uri) {
  if (!setup_.on_new_window || uri.empty()) return;
  auto* task = new std::pair<std::function<void(const std::string&)>, std::string>(
      setup_.on_new_window, std::move(uri));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t =
            static_cast<std::pair<std::function<void(const std::string&)>, std::string>*>(data);
        t->first(t->second);
        return G_SOURCE_REMOVE;
      },
      task,
      [](gpointer data) {
        delete static_cast<std::pair<std::function<void(const std::string&)>, std::string>*>(data);
      });
}

gboolean GtkWebWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  report_refusal("denied a permission request:", G_OBJECT_TYPE_NAME(request));
  webkit_permission_request_deny(request);
  return TRUE;
}

void GtkWebWindow::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  report_refusal("cancelled a download of", uri != nullptr ? uri : "");
  webkit_download_cancel(download);
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  return TRUE;
}

}  // namespace kinlume::platform
