// Files dragged in from outside: reported to the host with their paths and the pointer's
// place, never handed to the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/gtk_web_window.hpp"

namespace kinlume::platform {

// Takes over drags that did not start in the web view and turns them into events for the host.
// Motion gives one Enter, then Over each time; a drop only saves its point and requests the data,
// and Drop is reported when that data arrives. The handlers share dragging_, true from Enter until
// Drop or Leave.
bool GtkWebWindow::external(GdkDragContext* context, GtkWebWindow* w) {
  return gtk_drag_get_source_widget(context) != GTK_WIDGET(w->view_);
}

void GtkWebWindow::report(DragKind kind, std::vector<std::string> paths, int x, int y) {
  if (setup_.on_drag) setup_.on_drag(DragEvent{kind, std::move(paths), {x, y}});
}

gboolean GtkWebWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                      guint time, gpointer self) {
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

gboolean GtkWebWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    guint time, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!external(context, w)) return FALSE;
  // Kept for on_drag_data, which ignores the coordinates passed to it.
  w->drop_x_ = x;
  w->drop_y_ = y;
  GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target == GDK_NONE) target = gdk_atom_intern_static_string("text/uri-list");
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void GtkWebWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!external(context, w)) return;
  // Stops the handlers that would run after this one, so the view does not process the data too.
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
  // Success, but no delete request (FALSE): the source keeps its files.
  gtk_drag_finish(context, TRUE, FALSE, time);
}

void GtkWebWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!external(context, w)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // No Leave without an Enter before it; its 0, 0 is not a position.
  if (w->dragging_) {
    w->dragging_ = false;
    w->report(DragKind::Leave, {}, 0, 0);
  }
}

}  // namespace kinlume::platform
