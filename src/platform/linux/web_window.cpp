// The window with its WebKitGTK web view: the engine's context and sandbox, the
// application's and the bridge's schemes, the document-start scripts, the window itself
// and the page-facing queries.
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

#include "platform/linux/gtk_web_window.hpp"
#include "platform/linux/sandbox_probe.hpp"

namespace kinlume::platform {
namespace {

// Answers one scheme request with the host's response. The body moves to the heap so that WebKit
// can read the stream after this returns, without another copy.
void finish_with(WebKitURISchemeRequest* request, HttpResponse response) {
  auto* body = new std::string(std::move(response.body));
  // The bytes do not copy the string; they delete it when their last reference goes, so nothing
  // here may free it.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // WebKit takes the content type apart from the headers, so it is set in both places. The
    // comparison ignores case: "content-type" counts as well.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // These drop only our own references; whatever still needs the reply, stream or bytes holds its
  // own.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The scheme of a web_origin ("kinlume" of "kinlume://localhost").
std::string scheme_of(const std::string& origin) { return origin.substr(0, origin.find(':')); }

// Copies the request into the host's own type, so the handlers need no WebKit calls. Repeated
// headers stay separate entries, in their order.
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

}  // namespace

// Sets up the context first, then the scripts and the view, then the window, and loads the page
// last. An early failure returns with some members already set, so the other methods test for
// null.
Result<void> GtkWebWindow::build(const WindowSettings& s, std::function<void()> on_closing,
                                 std::function<void()> on_closed) {
  on_closing_ = std::move(on_closing);
  on_closed_ = std::move(on_closed);
  // Without its sandbox the engine would abort at the first renderer; say why instead.
  if (auto sandbox = sandbox_can_start(); !sandbox) return sandbox;
  // The cache goes below the data folder, so one folder holds all the engine stores. The context
  // keeps its own reference to the manager, and ours is dropped.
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
  // The engine expects an array ended by null. The pointers borrow from setup_.languages and need
  // to live only for this call; with an empty list the engine keeps its own default.
  if (!setup_.languages.empty()) {
    std::vector<const gchar*> langs;
    for (const auto& l : setup_.languages) langs.push_back(l.c_str());
    langs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, langs.data());
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  const std::string app_scheme = scheme_of(setup_.app_origin);
  const std::string bridge_scheme = scheme_of(setup_.bridge_origin);
  // The page's origin and the bridge's are different, so a fetch from one to the other is
  // cross-origin; without the CORS registration the engine would refuse it. The secure
  // registration keeps features reserved for secure contexts available to the page.
  for (const std::string* scheme : {&app_scheme, &bridge_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme->c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->c_str());
  }
  // The handler holds a plain pointer to this object, with no release function, so the object must
  // outlive the requests. It answers before it returns, so a slow serve_app holds up the main
  // loop.
  webkit_web_context_register_uri_scheme(
      context_, app_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* w = static_cast<GtkWebWindow*>(self);
        finish_with(request, w->setup_.serve_app(read_request(request)));
      },
      this, nullptr);
  // Same path as above, but served by the bridge's handler; the scheme alone decides which of the
  // two gets a request.
  webkit_web_context_register_uri_scheme(
      context_, bridge_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* w = static_cast<GtkWebWindow*>(self);
        finish_with(request, w->setup_.serve_bridge(read_request(request)));
      },
      this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Top frame only, so a frame embedded in the page does not get these scripts, and at document
  // start, so they run before the page's own.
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
  // The detail after "::" limits the signal to one handler name. It is connected before the name
  // is registered, so no message can arrive unheard.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWebWindow::on_script_message), this);
  // Registers in the page's default script world, where the page's own code can reach the handler.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, setup_.message_handler.c_str(), nullptr)) {
    g_object_unref(content);
    return fail("could not register the script message handler");
  }

  // Context and content manager can be given only at construction, so both had to be ready by now.
  // The view holds its own references to them.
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
  // Keeps committed_uri_ up to date, which on_script_message reports as the sender's address.
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebWindow::on_load_failed), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkWebWindow::on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWebWindow::on_permission), nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&GtkWebWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&GtkWebWindow::on_drag_motion), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkWebWindow::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkWebWindow::on_drag_data), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&GtkWebWindow::on_drag_leave), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), s.size.width, s.size.height);
  // Only the minimum size is set; the mask tells GTK to ignore the other fields.
  GdkGeometry hints{};
  hints.min_width = s.min_size.width;
  hints.min_height = s.min_size.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), s.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), s.decorations);
  // The pixbuf borrows the pixels without copying, so they must stay valid as long as the window
  // uses the icon. They are RGBA, one byte per channel: a row of 32 pixels takes 32 * 4 = 128
  // bytes.
  if (s.icon_rgba != nullptr) {
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(s.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, s.icon_width,
                                 s.icon_height, s.icon_width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  // The window takes ownership of the view here, so destroying the window destroys both.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
  gtk_widget_show_all(window_);
  // Loading comes last: the schemes, scripts and signal handlers it relies on are all in place.
  webkit_web_view_load_uri(view_, setup_.start_url.c_str());
  return {};
}

std::string GtkWebWindow::title() const {
  return window_ != nullptr ? gtk_window_get_title(GTK_WINDOW(window_)) : "";
}

// Sizes are GTK's units times scale(): 800 by 600 at a scale of 2 gives 1600 by 1200. A closed
// window gives the default Size.
Size GtkWebWindow::inner_size() const {
  if (view_ == nullptr) return {};
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  return {a.width * scale(), a.height * scale()};
}

// Includes the window manager's frame. Before the window is realized there is no frame to measure,
// so the view's size stands in.
Size GtkWebWindow::outer_size() const {
  if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return inner_size();
  GdkRectangle r;
  gdk_window_get_frame_extents(gtk_widget_get_window(window_), &r);
  return {r.width * scale(), r.height * scale()};
}

// Where the view's own top left corner lies on the screen; before the view is realized, x and y
// stay 0.
Position GtkWebWindow::inner_position() const {
  if (window_ == nullptr) return {};
  int x = 0, y = 0;
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(view_))) gdk_window_get_origin(w, &x, &y);
  return {x * scale(), y * scale()};
}

Position GtkWebWindow::outer_position() const {
  if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return {};
  GdkRectangle r;
  gdk_window_get_frame_extents(gtk_widget_get_window(window_), &r);
  return {r.x * scale(), r.y * scale()};
}

bool GtkWebWindow::is_maximized() const {
  return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_));
}

bool GtkWebWindow::is_focused() const {
  return window_ != nullptr && gtk_window_is_active(GTK_WINDOW(window_));
}

bool GtkWebWindow::is_decorated() const {
  return window_ != nullptr && gtk_window_get_decorated(GTK_WINDOW(window_));
}

bool GtkWebWindow::is_resizable() const {
  return window_ != nullptr && gtk_window_get_resizable(GTK_WINDOW(window_));
}

// This is a request to the window manager, which may act later, so is_maximized() can still give
// the old state right afterwards.
void GtkWebWindow::toggle_maximize() {
  if (window_ == nullptr) return;
  if (is_maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

// Hands the move to the window manager, as if the title bar had been grabbed. Meant to be called
// while the left button (1) is down; the pointer's position is in screen coordinates, as the drag
// call expects.
void GtkWebWindow::start_drag() {
  if (window_ == nullptr) return;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

// With several bits in the mask, one that is set is enough.
bool GtkWebWindow::has_state(GdkWindowState state) const {
  if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return false;
  return (gdk_window_get_state(gtk_widget_get_window(window_)) & state) != 0;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // Before the commit the old document is still in place, so recording the new address earlier
  // would credit its messages to the wrong page.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  static_cast<GtkWebWindow*>(self)->committed_uri_ = uri != nullptr ? uri : "";
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                             gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // No document is left to speak for; the next commit sets the address again.
  w->committed_uri_.clear();
  // The host decides: only a callback that returns true brings the start page back, so it can end
  // a loop of crashes by returning false.
  if (!w->setup_.on_renderer_gone || !w->setup_.on_renderer_gone()) return;
  webkit_web_view_load_uri(view, w->setup_.start_url.c_str());
}

gboolean GtkWebWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // TRUE stops the event before the view sees it, while plain scrolling passes through.
  return (event->state & GDK_CONTROL_MASK) != 0;
}

// Runs while the window and view still exist, so on_closing_ can read the size or position. FALSE
// lets GTK go on to destroy the window, which leads to on_destroy.
gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->on_closing_) w->on_closing_();
  return FALSE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // GTK is tearing the widgets down. The pointers are cleared before on_closed_ runs, so queries
  // made from it take the closed-window path instead of touching dead widgets.
  w->window_ = nullptr;
  w->view_ = nullptr;
  if (w->on_closed_) w->on_closed_();
}

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSettings& settings,
                                                     WebViewSetup setup,
                                                     std::function<void()> on_closing,
                                                     std::function<void()> on_closed) {
  auto window = std::make_unique<GtkWebWindow>(settings, std::move(setup));
  auto built = window->build(settings, std::move(on_closing), std::move(on_closed));
  // The half-built window is destroyed on this return; the caller gets the error or a window whose
  // first load has begun.
  if (!built) return std::move(built).take_error();
  return std::unique_ptr<WebWindow>(std::move(window));
}

}  // namespace kinlume::platform
