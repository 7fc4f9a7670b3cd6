#pragma once

#include <gtk/gtk.h>

#include "platform/drag_destination.h"
#include "platform/linux/glib_handles.h"

namespace moku::linux_desktop {

// Takes over a widget's side of drag and drop (XDND through GTK): the widget's own drag
// handling never runs, and every drag goes to the destination, which sees what the drag
// carries. Without a destination, every drag is refused.
class GtkDropSite {
 public:
  explicit GtkDropSite(GtkWidget* widget);
  ~GtkDropSite();
  GtkDropSite(const GtkDropSite&) = delete;
  GtkDropSite& operator=(const GtkDropSite&) = delete;

  void setDestination(DragDestination* destination) { destination_ = destination; }

 private:
  static gboolean motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
  static gboolean drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void dataReceived(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                           guint time, gpointer self);

  // A new drag: asks the source for the forms the destination reads.
  void startReading(GdkDragContext* context, guint time);
  void answerMotion(guint time);
  void exited();
  void dropped(guint time);
  void forgetDrag();

  GtkWidget* widget_;
  DragDestination* destination_ = nullptr;

  // The drag over the widget now, and what it carries as far as it has arrived.
  GObjectPtr<GdkDragContext> drag_;
  DragOffer offer_;
  int awaiting_ = 0;          // forms asked for and not yet delivered
  bool entered_ = false;      // the destination has seen the drag enter
  bool motionOwed_ = false;   // a motion waits for its answer until the forms arrive
  guint motionTime_ = 0;
  bool dropOwed_ = false;     // a drop waits for the forms
  guint dropTime_ = 0;
  SourceId pendingExit_;      // a leave, held back in case a drop follows it
};

}  // namespace moku::linux_desktop
