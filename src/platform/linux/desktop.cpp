// Hands URLs and files to the desktop's own handlers. Nothing goes through a shell.
#include <filesystem>
#include <memory>

#include <gio/gio.h>

#include "platform/process.hpp"
#include "platform/desktop.hpp"

namespace kinlume::platform {
namespace {

Result<void> from_gerror(gboolean ok, GError* error) {
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return fail(std::move(message));
}

}  // namespace

Result<void> open_with_desktop(const std::string& target, const std::optional<std::string>& with) {
  if (with) return launch_detached(*with, {target});
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error);
  return from_gerror(ok, error);
}

namespace {

// One reveal on its way through the asynchronous calls; each step owns it in turn.
struct Reveal {
  GVariant* uris = nullptr;  // "as", a full reference
  std::string folder_uri;    // the first item's folder: the fallback
  std::function<void(Result<void>)> done;

  ~Reveal() {
    if (uris != nullptr) g_variant_unref(uris);
  }
};

void on_folder_app_launched(GObject* app, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_uris_finish(G_APP_INFO(app), result, &error);
  reveal->done(from_gerror(ok, error));
}

// No file manager service: open the folder of the first item instead, and only a
// folder, only with the desktop's handler of folders. Anything else (a file that a path
// made to look like a folder, a link to one) would be opened with its own default
// application, which reveal must never do.
void open_folder(std::unique_ptr<Reveal> reveal) {
  GFile* folder = g_file_new_for_uri(reveal->folder_uri.c_str());
  const GFileType type = g_file_query_file_type(folder, G_FILE_QUERY_INFO_NONE, nullptr);
  g_object_unref(folder);
  if (type != G_FILE_TYPE_DIRECTORY) return reveal->done(fail("not a folder: " + reveal->folder_uri));
  GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (app == nullptr) return reveal->done(fail("no application to show folders with"));
  GList uris{};
  uris.data = reveal->folder_uri.data();
  g_app_info_launch_uris_async(app, &uris, nullptr, nullptr, on_folder_app_launched,
                               reveal.release());
  g_object_unref(app);
}

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return reveal->done({});
  }
  g_clear_error(&error);
  open_folder(std::move(reveal));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return open_folder(std::move(reveal));
  }
  // The call keeps its own reference to the connection.
  GVariant* parameters = g_variant_new("(@ass)", reveal->uris, "");
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_items_shown, reveal.release());
  g_object_unref(bus);
}

}  // namespace

// Nothing here waits: the session bus, the file manager and the fallback launch are all
// asked asynchronously, so a slow or missing file manager never stalls the window.
void reveal_in_file_manager(const std::vector<std::string>& paths,
                            std::function<void(Result<void>)> done) {
  if (paths.empty()) return done({});
  // Every path is checked before anything is built, so a refusal leaves nothing behind.
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr);
    if (uri == nullptr) return done(fail("invalid path: " + path));
    uris.emplace_back(uri);
    g_free(uri);
  }
  gchar* folder = g_filename_to_uri(std::filesystem::absolute(paths.front()).parent_path().c_str(),
                                    nullptr, nullptr);
  if (folder == nullptr) return done(fail("invalid path: " + paths.front()));

  auto reveal = std::make_unique<Reveal>();
  reveal->folder_uri = folder;
  g_free(folder);
  reveal->done = std::move(done);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&builder, "s", uri.c_str());
  reveal->uris = g_variant_ref_sink(g_variant_builder_end(&builder));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, reveal.release());
}

}  // namespace kinlume::platform
