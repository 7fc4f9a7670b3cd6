/*
 * Takes file drags over a widget and hands them to a destination as offers. The first motion or
 * drop of a new drag starts reading the file lists the source offers, and awaiting_ counts the
 * replies still due. A motion or drop that comes meanwhile is noted as owed and answered by
 * dataReceived after the last reply. A leave is held back until an idle callback, which a
 * following motion or drop cancels.
 */
#include "platform/linux/gtk/gtk_drop_site.h"

#include <utility>
#include <vector>

namespace moku::linux_desktop {

namespace {

// Only file lists: text, even text that looks like a path, is never taken for files.
constexpr const char* kUriList = "text/uri-list";
// The legacy list of file names (ICCCM's target), read only when the source offers it by
// this name.
constexpr const char* kFileNames = "FILE_NAME";

const char* const kDragSignals[] = {"drag-motion", "drag-leave", "drag-drop", "drag-data-received"};

bool offers(GdkDragContext* context, GdkAtom target) {
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    if (GDK_POINTER_TO_ATOM(l->data) == target) return true;
  }
  return false;
}

GdkDragAction toGdk(DragOperation operation) {
  return operation == DragOperation::Move ? GDK_ACTION_MOVE : GdkDragAction(0);
}

}  // namespace

GtkDropSite::GtkDropSite(GtkWidget* widget) : widget_(widget) {
  // The widget's own handlers (the web content's drag and drop) are cut off; ours answer
  // every drag signal and stop it there.
  for (const char* name : kDragSignals) {
    const guint id = g_signal_lookup(name, GTK_TYPE_WIDGET);
    // Matches by signal alone, whoever connected the handler, so it has to run before our own are
    // connected below.
    g_signal_handlers_disconnect_matched(widget_, G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr);
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(kUriList), 0, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(kFileNames), 0, 0);
  // With no defaults GTK neither answers a motion nor finishes a drop, so answerMotion and dropped
  // must do it.
  gtk_drag_dest_set(widget_, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_MOVE);
  gtk_drag_dest_set_target_list(widget_, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(widget_, "drag-motion", G_CALLBACK(&GtkDropSite::motion), this);
  g_signal_connect(widget_, "drag-leave", G_CALLBACK(&GtkDropSite::leave), this);
  g_signal_connect(widget_, "drag-drop", G_CALLBACK(&GtkDropSite::drop), this);
  g_signal_connect(widget_, "drag-data-received", G_CALLBACK(&GtkDropSite::dataReceived), this);
}

GtkDropSite::~GtkDropSite() { g_signal_handlers_disconnect_by_data(widget_, this); }

void GtkDropSite::forgetDrag() {
  drag_.reset();
  offer_ = {};
  awaiting_ = 0;
  entered_ = false;
  motionOwed_ = false;
  dropOwed_ = false;
  pendingExit_.reset();
}

void GtkDropSite::startReading(GdkDragContext* context, guint time) {
  // The exit still pending from the last drag is delivered first, so that the destination hears it
  // before the new drag enters.
  if (pendingExit_) {
    pendingExit_.reset();
    exited();
  }
  forgetDrag();
  drag_.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
  std::vector<GdkAtom> wanted;
  for (const char* name : {kUriList, kFileNames}) {
    const GdkAtom target = gdk_atom_intern_static_string(name);
    if (offers(context, target)) wanted.push_back(target);
  }
  // The full count is set before the first request, so an early reply cannot bring it to 0 while
  // another form is still to be asked for. If neither form is offered, it is 0 and the drag is
  // answered at once with an empty offer.
  awaiting_ = int(wanted.size());
  for (GdkAtom target : wanted) gtk_drag_get_data(widget_, context, target, time);
}

void GtkDropSite::answerMotion(guint time) {
  DragOperation operation = DragOperation::None;
  if (destination_) {
    // entered_ separates the first answer from later ones, and also decides whether exited has
    // anything to report.
    operation = entered_ ? destination_->draggingUpdated(offer_) : destination_->draggingEntered(offer_);
    entered_ = true;
  }
  if (drag_) gdk_drag_status(drag_.get(), toGdk(operation), time);
}

void GtkDropSite::exited() {
  // Both are read before forgetDrag clears the state, and the destination is called last, when a
  // new drag can already begin.
  const bool seen = entered_;
  auto* destination = destination_;
  forgetDrag();
  if (seen && destination) destination->draggingExited();
}

void GtkDropSite::dropped(guint time) {
  // The drop is the drag's end: a drag that starts while the destination works (it may
  // run a dialog) starts afresh.
  GObjectPtr<GdkDragContext> context = std::move(drag_);
  const DragOffer offer = std::move(offer_);
  auto* destination = destination_;
  forgetDrag();
  bool done = false;
  if (destination && destination->prepareForDragOperation(offer)) done = destination->performDragOperation(offer);
  // The FALSE means the source is not asked to delete its data, even though the action was a move.
  gtk_drag_finish(context.get(), done, FALSE, time);
}

gboolean GtkDropSite::motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-motion");
  auto* self = static_cast<GtkDropSite*>(data);
  if (context != self->drag_.get()) self->startReading(context, time);
  self->pendingExit_.reset();
  if (self->awaiting_ > 0) {
    self->motionOwed_ = true;
    self->motionTime_ = time;
  } else {
    self->answerMotion(time);
  }
  return TRUE;
}

void GtkDropSite::leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto* self = static_cast<GtkDropSite*>(data);
  if (context != self->drag_.get() || self->pendingExit_) return;
  // GTK reports a leave just before every drop; it is an exit only when no drop follows.
  self->pendingExit_ = SourceId(g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkDropSite*>(data);
        self->pendingExit_.forget();
        self->exited();
        return G_SOURCE_REMOVE;
      },
      self, nullptr));
}

gboolean GtkDropSite::drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-drop");
  auto* self = static_cast<GtkDropSite*>(data);
  self->pendingExit_.reset();
  if (context != self->drag_.get()) self->startReading(context, time);
  if (self->awaiting_ > 0) {
    self->dropOwed_ = true;
    self->dropTime_ = time;
  } else {
    self->dropped(time);
  }
  return TRUE;
}

void GtkDropSite::dataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                               guint, gpointer site) {
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* self = static_cast<GtkDropSite*>(site);
  // Replies to a drag that is no longer the current one are dropped, so they cannot fill the new
  // offer or upset its count.
  if (context != self->drag_.get() || self->awaiting_ == 0) return;

  const gint length = gtk_selection_data_get_length(data);
  if (length >= 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    std::string form(bytes ? bytes : "", bytes ? std::size_t(length) : 0);
    const GdkAtom target = gtk_selection_data_get_target(data);
    if (target == gdk_atom_intern_static_string(kUriList)) {
      self->offer_.uriList = std::move(form);
    } else if (target == gdk_atom_intern_static_string(kFileNames)) {
      self->offer_.fileNameList = std::move(form);
    }
  }
  // A failed read, with negative length, counts as a reply too; otherwise the owed answer would
  // never come. With two forms asked for, the first reply leaves 1 and returns, the second reaches
  // 0 and goes on.
  if (--self->awaiting_ > 0) return;

  // A drop outranks an owed motion, since it ends the drag.
  if (self->dropOwed_) {
    self->dropped(self->dropTime_);
  } else if (self->motionOwed_) {
    self->motionOwed_ = false;
    self->answerMotion(self->motionTime_);
  }
}

}  // namespace moku::linux_desktop
