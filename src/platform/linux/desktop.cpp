// Hands URLs and files to the desktop's own handlers. Nothing goes through a shell.
#include <filesystem>

#include <gio/gio.h>

#include "platform/platform.hpp"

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

Result<void> reveal_in_file_manager(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr);
    if (uri == nullptr) return fail("invalid path: " + path);
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  } else {
    g_variant_builder_clear(&uris);
  }
  if (error != nullptr) g_clear_error(&error);
  // No file manager service: open the folder of the first item instead.
  gchar* folder = g_filename_to_uri(
      std::filesystem::absolute(paths.front()).parent_path().c_str(), nullptr, nullptr);
  gboolean ok = g_app_info_launch_default_for_uri(folder, nullptr, &error);
  g_free(folder);
  return from_gerror(ok, error);
}

}  // namespace kinlume::platform
