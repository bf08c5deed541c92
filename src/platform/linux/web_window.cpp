// The window with its WebKitGTK web view: app-origin and bridge schemes, document-start
// scripts, the script message handler, drag and drop, and the page-facing queries.
#include "platform/linux/web_window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/sandbox_probe.hpp"

namespace kinlume::platform {
namespace {

void finish_with(WebKitURISchemeRequest* request, HttpResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The scheme of a web_origin ("kinlume" of "kinlume://localhost").
std::string scheme_of(const std::string& origin) { return origin.substr(0, origin.find(':')); }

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

SchemeRequest read_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  out.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method != nullptr ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      out.headers.emplace_back(name, value);
  }
  return out;
}

// Holds the page's reply until the host answers, on the main thread, at most once.
class ScriptReply final : public MessageReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void send(std::string_view text) override {
    if (reply_ == nullptr) return;
    // A text is handed over as it is: the page parses it, nothing is compiled.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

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
                     std::function<void()> on_closed) {
    on_closing_ = std::move(on_closing);
    on_closed_ = std::move(on_closed);
    // Without its sandbox the engine would abort at the first renderer; say why instead.
    if (auto sandbox = sandbox_can_start(); !sandbox) return sandbox;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", setup_.data_dir.c_str(), "base-cache-directory",
        (setup_.data_dir + "/cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The renderer runs in the engine's sandbox (bubblewrap, D-Bus through xdg-dbus-proxy):
    // no view of the user's files, no network namespace of its own beyond what loading
    // needs. Set before the first web process starts, which is the first load below.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    // Whatever starts a download (a link with `download`, a response the view cannot
    // show that slipped past the policy below) is cancelled at once: the console
    // downloads nothing.
    g_signal_connect(context_, "download-started", G_CALLBACK(&GtkWebWindow::on_download), this);
    if (!setup_.languages.empty()) {
      std::vector<const gchar*> langs;
      for (const auto& l : setup_.languages) langs.push_back(l.c_str());
      langs.push_back(nullptr);
      webkit_web_context_set_preferred_languages(context_, langs.data());
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    const std::string app_scheme = scheme_of(setup_.app_origin);
    const std::string bridge_scheme = scheme_of(setup_.bridge_origin);
    for (const std::string* scheme : {&app_scheme, &bridge_scheme}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme->c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->c_str());
    }
    webkit_web_context_register_uri_scheme(
        context_, app_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
          auto* w = static_cast<GtkWebWindow*>(self);
          finish_with(request, w->setup_.serve_app(read_request(request)));
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context_, bridge_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
          auto* w = static_cast<GtkWebWindow*>(self);
          finish_with(request, w->setup_.serve_bridge(read_request(request)));
        },
        this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& source : setup_.document_start_scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    // Reply-capable messages: every answer travels back as the value of the page's own
    // postMessage promise, so no script is built and compiled per answer.
    std::string signal = "script-message-with-reply-received::" + setup_.message_handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWebWindow::on_script_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, setup_.message_handler.c_str(), nullptr)) {
      g_object_unref(content);
      return fail("could not register the script message handler");
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (view_ == nullptr) return fail("could not create the web view");
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Zoom stays at 100 %: Ctrl with the wheel never reaches the view's zoom.
    g_signal_connect(view_, "scroll-event", G_CALLBACK(&GtkWebWindow::on_scroll), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebWindow::on_load_failed), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebWindow::on_create), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWebWindow::on_permission),
                     nullptr);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&GtkWebWindow::on_web_process_terminated), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&GtkWebWindow::on_drag_motion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkWebWindow::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkWebWindow::on_drag_data), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&GtkWebWindow::on_drag_leave), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), s.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), s.size.width, s.size.height);
    GdkGeometry hints{};
    hints.min_width = s.min_size.width;
    hints.min_height = s.min_size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), s.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), s.decorations);
    if (s.icon_rgba != nullptr) {
      GdkPixbuf* icon =
          gdk_pixbuf_new_from_data(s.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, s.icon_width,
                                   s.icon_height, s.icon_width * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, setup_.start_url.c_str());
    return {};
  }

  const std::string& label() const override { return label_; }

  void call_function(const std::string& body,
                     std::function<void(Result<std::string>)> done) override {
    if (view_ == nullptr) return done(fail("the window is closed"));
    auto* pending = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> cb(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            std::string message = error != nullptr ? error->message : "script failed";
            g_clear_error(&error);
            return (*cb)(fail(std::move(message)));
          }
          std::string text = "null";
          if (!jsc_value_is_undefined(value)) {
            gchar* json = jsc_value_to_json(value, 0);
            if (json != nullptr) text = json;
            g_free(json);
          }
          g_object_unref(value);
          (*cb)(std::move(text));
        },
        pending);
  }

  void snapshot(std::function<void(Result<std::string>)> done) override {
    if (view_ == nullptr) return done(fail("the window is closed"));
    auto* pending = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> cb(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (surface == nullptr) {
            std::string message = error != nullptr ? error->message : "snapshot failed";
            g_clear_error(&error);
            return (*cb)(fail(std::move(message)));
          }
          std::string png;
          cairo_surface_write_to_png_stream(
              surface,
              [](void* closure, const unsigned char* bytes, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes),
                                                           length);
                return CAIRO_STATUS_SUCCESS;
              },
              &png);
          cairo_surface_destroy(surface);
          (*cb)(std::move(png));
        },
        pending);
  }

  std::string title() const override {
    return window_ != nullptr ? gtk_window_get_title(GTK_WINDOW(window_)) : "";
  }
  Size inner_size() const override {
    if (view_ == nullptr) return {};
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
    return {a.width * scale(), a.height * scale()};
  }
  Size outer_size() const override {
    if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return inner_size();
    GdkRectangle r;
    gdk_window_get_frame_extents(gtk_widget_get_window(window_), &r);
    return {r.width * scale(), r.height * scale()};
  }
  Position inner_position() const override {
    if (window_ == nullptr) return {};
    int x = 0, y = 0;
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(view_))) gdk_window_get_origin(w, &x, &y);
    return {x * scale(), y * scale()};
  }
  Position outer_position() const override {
    if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return {};
    GdkRectangle r;
    gdk_window_get_frame_extents(gtk_widget_get_window(window_), &r);
    return {r.x * scale(), r.y * scale()};
  }
  double scale_factor() const override { return scale(); }
  bool is_maximized() const override {
    return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_));
  }
  bool is_minimized() const override { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
  bool is_fullscreen() const override { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
  bool is_focused() const override {
    return window_ != nullptr && gtk_window_is_active(GTK_WINDOW(window_));
  }
  bool is_visible() const override { return window_ != nullptr && gtk_widget_is_visible(window_); }
  bool is_decorated() const override {
    return window_ != nullptr && gtk_window_get_decorated(GTK_WINDOW(window_));
  }
  bool is_resizable() const override {
    return window_ != nullptr && gtk_window_get_resizable(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    if (window_ == nullptr) return;
    if (is_maximized()) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  void start_drag() override {
    if (window_ == nullptr) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }

 private:
  int scale() const { return window_ != nullptr ? gtk_widget_get_scale_factor(window_) : 1; }
  bool has_state(GdkWindowState state) const {
    if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return false;
    return (gdk_window_get_state(gtk_widget_get_window(window_)) & state) != 0;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    // The bridge only ever posts text; anything else is answered with undefined, unread.
    if (!jsc_value_is_string(value)) return TRUE;
    gchar* text = jsc_value_to_string(value);
    w->setup_.on_message({text, w->committed_uri_, w->label_},
                         std::make_unique<ScriptReply>(reply, jsc_value_get_context(value)));
    g_free(text);
    return TRUE;
  }

  // The sender of a message is the document that is actually shown: the view's address
  // changes as soon as a navigation starts, the committed one only when the new
  // document replaces the old.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    static_cast<GtkWebWindow*>(self)->committed_uri_ = uri != nullptr ? uri : "";
  }

  // The window keeps to its own page. The top document stays on the application's origin:
  // any other document (a changed location, a form, a redirect, a meta refresh) is refused
  // once the engine knows it is the top document's, at its response, and the page that
  // asked stays as it was. Frames are left as they are. An about:blank navigation never
  // gets a response to refuse, so it is refused when it starts: a frame told to go there
  // keeps the document it already has. New windows are never created, and what the
  // view cannot show is not downloaded either.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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

  // A new window (window.open, a link with a target the link script did not take, a
  // middle click): no web view, ever. The address goes to the host, later, on the main
  // loop, so that nothing the host does runs inside the engine's call.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<GtkWebWindow*>(self)->hand_over_new_window(uri != nullptr ? uri : "");
    return nullptr;
  }

  void hand_over_new_window(std::string uri) {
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
          delete static_cast<std::pair<std::function<void(const std::string&)>, std::string>*>(
              data);
        });
  }

  // Camera, microphone, location, notifications, clipboard reading, MIDI and the rest:
  // the console uses none, so each is denied without asking the user.
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    report_refusal("denied a permission request:", G_OBJECT_TYPE_NAME(request));
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    report_refusal("cancelled a download of", uri != nullptr ? uri : "");
    webkit_download_cancel(download);
  }

  // A refused or failed load leaves the page that was shown; the engine's own error
  // page would replace it.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
    return TRUE;
  }

  // The renderer ended without being asked to: its page is gone with it. The host says
  // whether to load the start page again (the page restores itself from local storage)
  // or to give up, in which case it is ending the program already.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    w->committed_uri_.clear();
    if (!w->setup_.on_renderer_gone || !w->setup_.on_renderer_gone()) return;
    webkit_web_view_load_uri(view, w->setup_.start_url.c_str());
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    return (event->state & GDK_CONTROL_MASK) != 0;
  }

  // Drags from outside never reach the page: the host takes them over and reports them
  // as its own events. Drags that start inside the page keep the web view's handling.
  static bool external(GdkDragContext* context, GtkWebWindow* w) {
    return gtk_drag_get_source_widget(context) != GTK_WIDGET(w->view_);
  }
  void report(DragKind kind, std::vector<std::string> paths, int x, int y) {
    if (setup_.on_drag) setup_.on_drag(DragEvent{kind, std::move(paths), {x, y}});
  }
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    if (!external(context, w)) return FALSE;
    if (!w->dragging_) {
      w->dragging_ = true;
      w->report(DragKind::Enter, {}, x, y);
    }
    w->report(DragKind::Over, {}, x, y);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    if (!external(context, w)) return FALSE;
    w->drop_x_ = x;
    w->drop_y_ = y;
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) target = gdk_atom_intern_static_string("text/uri-list");
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
  }
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    if (!external(context, w)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    w->dragging_ = false;
    w->report(DragKind::Drop, std::move(paths), w->drop_x_, w->drop_y_);
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    if (!external(context, w)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (w->dragging_) {
      w->dragging_ = false;
      w->report(DragKind::Leave, {}, 0, 0);
    }
  }

  // The close is never refused; the hook only runs before the window starts to go.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    if (w->on_closing_) w->on_closing_();
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    w->window_ = nullptr;
    w->view_ = nullptr;
    if (w->on_closed_) w->on_closed_();
  }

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

}  // namespace

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSettings& settings,
                                                     WebViewSetup setup,
                                                     std::function<void()> on_closing,
                                                     std::function<void()> on_closed) {
  auto window = std::make_unique<GtkWebWindow>(settings, std::move(setup));
  auto built = window->build(settings, std::move(on_closing), std::move(on_closed));
  if (!built) return std::move(built).take_error();
  return std::unique_ptr<WebWindow>(std::move(window));
}

}  // namespace kinlume::platform
