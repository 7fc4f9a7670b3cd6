/*
 * Builds a transparent GTK window as a layer surface stretched over one output, and keeps track of
 * that output and the size the compositor grants. Setting a frame only selects the output; the
 * reported frame combines the output's corner with the granted size. Focus events, activation and
 * a timeout all feed the keyboard state, and setKeyboard() carries its resulting mode to the
 * surface.
 */
#include "platform/linux/wayland/layer_shell_pet_window.h"

#include <cmath>
#include <cstdlib>

#include <gtk-layer-shell/gtk-layer-shell.h>

namespace moku::linux_desktop {

namespace {

// The monitor holding the middle of `desktop`, or the first one.
GdkMonitor* monitorAt(const Rect& desktop) {
  GdkDisplay* display = gdk_display_get_default();
  // The middle is rounded to whole pixels: x 100 and width 301 give 250.5, hence 251.
  const int x = int(std::lround(desktop.x + desktop.width / 2));
  const int y = int(std::lround(desktop.y + desktop.height / 2));
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) return monitor;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

GtkLayerShellKeyboardMode layerMode(KeyboardMode mode) {
  switch (mode) {
    case KeyboardMode::Exclusive: return GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
    case KeyboardMode::OnDemand: return GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND;
    case KeyboardMode::None: break;
  }
  return GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
}

bool swaySession() {
  const char* socket = std::getenv("SWAYSOCK");
  return socket && *socket;
}

}  // namespace

LayerShellPetWindow::LayerShellPetWindow(const GdkScreens& screens, const Rect& frame)
    : screens_(screens), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), keyboard_(keyboardHoldFor(swaySession())) {
  // Takes a reference of our own, so window_ stays a valid object until the destructor's unref,
  // even once GTK has destroyed the widget.
  g_object_ref_sink(window_);
  GtkWindow* window = gtkWindow();
  gtk_window_set_title(window, "Moku");
  gtk_window_set_decorated(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  // Transparency needs a visual with an alpha channel, chosen before the window is realized.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  // Has to precede the window's first mapping and the other layer calls below.
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "moku");
  // Above floating and full-screen windows alike, and on whatever workspace is shown.
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                    GTK_LAYER_SHELL_EDGE_BOTTOM}) {
    gtk_layer_set_anchor(window, edge, TRUE);
  }
  // Zero: the compositor keeps the surface out of the panels' exclusive zones, and the pet
  // reserves nothing itself.
  gtk_layer_set_exclusive_zone(window, 0);
  // The keyboard stays with the window the user is typing in until the page asks for it.
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);

  clearToTransparent(window_);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* area, gpointer self) {
                     static_cast<LayerShellPetWindow*>(self)->allocated(area->width, area->height);
                   }),
                   this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<LayerShellPetWindow*>(data);
                     // Gaining focus may change the mode wanted, so the answer goes straight to
                     // the surface. Returning FALSE lets GTK's own focus handling continue.
                     self->setKeyboard(self->keyboard_.arrived());
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<LayerShellPetWindow*>(data);
                     self->setKeyboard(self->keyboard_.left());
                     return FALSE;
                   }),
                   this);
  // A surface made anew (on another output) starts with the input region it had.
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<LayerShellPetWindow*>(self)->applyInputShape();
                     return FALSE;
                   }),
                   this);
  // Comes last because choosing an output needs the window to be a layer surface already.
  setFrame(frame);
}

LayerShellPetWindow::~LayerShellPetWindow() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

Rect LayerShellPetWindow::frame() const {
  // The compositor tells the size it gave, not where panels pushed the surface; the output's
  // top-left corner stands for it.
  const GdkRectangle size = allocated_.value_or(monitor_);
  return screens_.layout().toGlobal(Rect{double(monitor_.x), double(monitor_.y), double(size.width), double(size.height)});
}

void LayerShellPetWindow::setFrame(const Rect& frame) {
  // Only the middle of `frame` matters here: it picks the output, and the compositor decides the
  // size.
  GdkMonitor* monitor = monitorAt(screens_.layout().toDesktop(frame));
  if (!monitor) return;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  // Same output at the same origin: returning avoids a needless remap of the surface.
  if (gtk_layer_get_monitor(gtkWindow()) == monitor && geometry.x == monitor_.x && geometry.y == monitor_.y) return;
  monitor_ = geometry;
  // The old size belongs to the previous output, so frame() falls back to the new output's
  // geometry until an allocation arrives.
  allocated_.reset();
  gtk_layer_set_monitor(gtkWindow(), monitor);
}

void LayerShellPetWindow::allocated(int width, int height) {
  // Read before the size is stored, so the observer hears only of real changes; an allocation
  // equal to the full output after a move stays silent.
  const Rect before = frame();
  allocated_ = GdkRectangle{0, 0, width, height};
  if (frame() != before && frameObserver_) frameObserver_();
}

void LayerShellPetWindow::applyInputShape() {
  applyWaylandInputRegion(window_, region());
}

void LayerShellPetWindow::orderFrontRegardless() { gtk_widget_show_all(window_); }

void LayerShellPetWindow::orderOut() { gtk_widget_hide(window_); }

void LayerShellPetWindow::makeKeyAndOrderFront() {
  orderFrontRegardless();
  activate();
}

void LayerShellPetWindow::activate() {
  // The mode is requested before presenting, since a surface with keyboard mode NONE cannot
  // receive the focus.
  setKeyboard(keyboard_.asked());
  gtk_window_present(gtkWindow());
}

void LayerShellPetWindow::setKeyboard(KeyboardMode mode) {
  GtkWindow* window = gtkWindow();
  // Compared first, so repeated focus events do not send the same mode again.
  if (gtk_layer_get_keyboard_mode(window) != layerMode(mode)) gtk_layer_set_keyboard_mode(window, layerMode(mode));
  if (!keyboard_.waiting()) {
    // The timer follows the keyboard state: it is dropped once nothing is awaited, and a wait
    // already running is not restarted.
    handOverWait_.reset();
  } else if (!handOverWait_) {
    handOverWait_ = SourceId(g_timeout_add(guint(LayerKeyboard::kHandOverWait.count()), +[](gpointer data) -> gboolean {
      auto* self = static_cast<LayerShellPetWindow*>(data);
      // Let go before setKeyboard(), which starts a new wait only if handOverWait_ is empty; this
      // source ends through G_SOURCE_REMOVE.
      self->handOverWait_.forget();
      self->setKeyboard(self->keyboard_.waitEnded());
      return G_SOURCE_REMOVE;
    }, this));
  }
}

}  // namespace moku::linux_desktop
