#pragma once
// Linux layer internals: the GTK window with its WebKitGTK web view. One object, its work
// in one file per job: the window, its web view and the host's schemes (web_window.cpp),
// what the page may and may not do (policy.cpp), drag and drop (drag_drop.cpp), the
// page's messages and the host's scripts (messaging.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/web_window.hpp"

namespace kinlume::platform {

class GtkWebWindow final : public WebWindow {
 public:
  GtkWebWindow(const WindowSettings& settings, WebViewSetup setup)
      : label_(settings.label), setup_(std::move(setup)) {}

  ~GtkWebWindow() override {
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
    if (context_ != nullptr) g_signal_handlers_disconnect_by_data(context_, this);
    if (window_ != nullptr) gtk_widget_destroy(window_);
    if (context_ != nullptr) g_object_unref(context_);
  }

  Result<void> build(const WindowSettings& s, std::function<void()> on_closing,
                     std::function<void()> on_closed);

  const std::string& label() const override { return label_; }

  void call_function(const std::string& body,
                     std::function<void(Result<std::string>)> done) override;

  void snapshot(std::function<void(Result<std::string>)> done) override;

  std::string title() const override;
  Size inner_size() const override;
  Size outer_size() const override;
  Position inner_position() const override;
  Position outer_position() const override;
  double scale_factor() const override { return scale(); }
  bool is_maximized() const override;
  bool is_minimized() const override { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
  bool is_fullscreen() const override { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
  bool is_focused() const override;
  bool is_visible() const override { return window_ != nullptr && gtk_widget_is_visible(window_); }
  bool is_decorated() const override;
  bool is_resizable() const override;
  void toggle_maximize() override;
  void start_drag() override;

 private:
  int scale() const { return window_ != nullptr ? gtk_widget_get_scale_factor(window_) : 1; }
  bool has_state(GdkWindowState state) const;

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  // The sender of a message is the document that is actually shown: the view's address
  // changes as soon as a navigation starts, the committed one only when the new
  // document replaces the old.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  // The window keeps to its own page. The top document stays on the application's origin:
  // any other document (a changed location, a form, a redirect, a meta refresh) is refused
  // once the engine knows it is the top document's, at its response, and the page that
  // asked stays as it was. Frames are left as they are. An about:blank navigation never
  // gets a response to refuse, so it is refused when it starts: a frame told to go there
  // keeps the document it already has. New windows are never created, and what the
  // view cannot show is not downloaded either.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  // A new window (window.open, a link with a target the link script did not take, a
  // middle click): no web view, ever. The address goes to the host, later, on the main
  // loop, so that nothing the host does runs inside the engine's call.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

  void hand_over_new_window(std::string uri);

  // Camera, microphone, location, notifications, clipboard reading, MIDI and the rest:
  // the console uses none, so each is denied without asking the user.
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);

  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer);

  // A refused or failed load leaves the page that was shown; the engine's own error
  // page would replace it.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);

  // The renderer ended without being asked to: its page is gone with it. The host says
  // whether to load the start page again (the page restores itself from local storage)
  // or to give up, in which case it is ending the program already.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer);

  // Drags from outside never reach the page: the host takes them over and reports them
  // as its own events. Drags that start inside the page keep the web view's handling.
  static bool external(GdkDragContext* context, GtkWebWindow* w);
  void report(DragKind kind, std::vector<std::string> paths, int x, int y);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self);

  // The close is never refused; the hook only runs before the window starts to go.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  static void on_destroy(GtkWidget*, gpointer self);

  std::string label_;
  WebViewSetup setup_;
  std::function<void()> on_closing_;
  std::function<void()> on_closed_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::string committed_uri_;
  bool dragging_ = false;
  int drop_x_ = 0, drop_y_ = 0;
};

}  // namespace kinlume::platform
