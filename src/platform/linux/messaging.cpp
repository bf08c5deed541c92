// The page's messages and their replies, through the script message handler, and the
// function bodies and pictures tests ask of the page.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/gtk_web_window.hpp"

namespace kinlume::platform {
namespace {

// Holds the page's reply until the host answers, on the main thread, at most once.
class ScriptReply final : public MessageReply {
 public:
  // Takes its own references, because the host may answer after the signal handler that passed
  // these pointers has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A reply still held here was never sent; its reference is dropped without a value. After send()
  // only the context is left to release.
  ~ScriptReply() override {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  // A copy would release the same two references a second time.
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void send(std::string_view text) override {
    // A second answer is dropped silently, since the page's promise can settle only once.
    if (reply_ == nullptr) return;
    // A text is handed over as it is: the page parses it, nothing is compiled.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    // The bytes carry a length, so the text needs no terminating NUL. They only borrow the
    // caller's memory, which must stay valid during this call.
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    // Clearing the pointer marks the reply as spent: a later send() returns early and the
    // destructor does not release it again.
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

gboolean GtkWebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // The bridge only ever posts text; anything else is answered with undefined, unread.
  if (!jsc_value_is_string(value)) return TRUE;
  gchar* text = jsc_value_to_string(value);
  // The message goes out with the address of the last committed document, so the host can tell
  // which page spoke. The host owns the reply and may keep it to answer later.
  w->setup_.on_message({text, w->committed_uri_, w->label_},
                       std::make_unique<ScriptReply>(reply, jsc_value_get_context(value)));
  g_free(text);
  // TRUE tells WebKit the message is taken care of, even if the answer comes later.
  return TRUE;
}

// Runs the text as the body of an async function and hands back its result as JSON: "return 1 + 2"
// gives "3". A closed window calls done before this returns; otherwise it is called when the
// script has finished.
void GtkWebWindow::call_function(const std::string& body,
                                 std::function<void(Result<std::string>)> done) {
  if (view_ == nullptr) return done(fail("the window is closed"));
  // The C callback can carry only a pointer, so the function moves to the heap; the callback below
  // takes it back and frees it.
  auto* pending = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> cb(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // No value means the script threw or could not run. The message is copied out before the
        // error that owns it is freed.
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "script failed";
          g_clear_error(&error);
          return (*cb)(fail(std::move(message)));
        }
        // Undefined has no JSON form, so a body without a return yields "null", as does a value
        // that cannot be converted.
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

// Gives the visible part of the page as the bytes of a PNG file, with the same ownership of done
// as in call_function.
void GtkWebWindow::snapshot(std::function<void(Result<std::string>)> done) {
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
        // Cairo delivers the file in pieces during this call, so a local string can collect them.
        // Each is appended by length, as PNG data contains zero bytes.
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

}  // namespace kinlume::platform
