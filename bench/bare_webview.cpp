// The engine's own floor for start-up and memory: a GTK window of the host's size with a
// WebKitWebView that loads the page's bytes from memory through a custom scheme on the
// host's origin, and nothing else (no bridge, no host scripts, no services, no asset
// table). It signals mount the way the probe watches the host's page mount: it polls by
// script whether #root has children and prints "mounted" on stdout; then it polls the same
// way for the first contentful paint of the sign-in screen and prints "painted <wall-clock
// ms>"; then it runs on until it is ended, so that its memory after mount can be read.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "host/config/app_config.hpp"
#include "platform/window.hpp"
#include "page_files.hpp"

namespace {

using kinlume::bench::page_files;

constexpr guint kPollMs = 2;
constexpr const char* kMounted =
    "(() => { const r = document.getElementById('root'); return r !== null && r.childElementCount "
    "> 0; })()";
// As bench/page_probe.cpp asks the host's page.
constexpr const char* kSignInPainted =
    "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0]; "
    "const form = [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === "
    "'Продолжить'); return p && form ? performance.timeOrigin + p.startTime : null; })()";

const char* content_type(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  for (const auto& file : page_files()) {
    if (file.key != path) continue;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(file.data, static_cast<gssize>(file.size), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file.size),
                                     content_type(path));
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

bool mounted = false;
bool painted = false;
void poll(WebKitWebView* view);

gboolean poll_again(gpointer view) {
  poll(static_cast<WebKitWebView*>(view));
  return G_SOURCE_REMOVE;
}

void polled(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  // Between documents the script fails; that only means "not yet".
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  if (!mounted) {
    if (value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value)) {
      std::puts("mounted");
      std::fflush(stdout);
      mounted = true;
    }
  } else if (value != nullptr && jsc_value_is_number(value)) {
    std::printf("painted %.3f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    painted = true;
  }
  if (value != nullptr) g_object_unref(value);
  if (!painted) g_timeout_add(kPollMs, poll_again, view);
}

void poll(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, mounted ? kSignInPainted : kMounted, -1, nullptr,
                                      nullptr, nullptr, polled, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string origin = kinlume::platform::web_origin(kinlume::config::kAppOriginName);
  const std::string scheme = origin.substr(0, origin.find(':'));
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // As the host does: the page's module script needs a secure, CORS-enabled scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);

  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kinlume::config::kMainWindow.width,
                              kinlume::config::kMainWindow.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  const std::string start = origin + std::string(kinlume::config::kStartPath);
  webkit_web_view_load_uri(view, start.c_str());
  poll(view);
  gtk_main();
  g_object_unref(context);
  return 0;
}
