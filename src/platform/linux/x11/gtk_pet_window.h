#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "platform/linux/gtk/gdk_screens.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/gtk/gtk_pet_surface.h"
#include "platform/linux/x11/xwayland_host_probe.h"
#include "platform/linux/xwayland_input_shape.h"

union _XEvent;

namespace moku::linux_desktop {

// An undecorated toplevel with an RGBA visual, above other windows and on every workspace.
// Click-through is its input shape: an empty shape lets every click pass.
//
// Its frame is kept in desktop coordinates and read in global ones through the current
// layout, so a new primary monitor or a new arrangement never leaves it stale; once the
// window manager has answered a request, the answer is what the window is.
//
// On Xwayland it asks which compositor hosts it, and under mutter keeps the input shape in
// force with frames of its own (see xwayland_input_shape.h).
class GtkPetWindow : public GtkPetSurface {
 public:
  GtkPetWindow(const GdkScreens& screens, const Rect& frame, bool skipTaskbar, DisplayBackend backend);
  ~GtkPetWindow() override;
  GtkPetWindow(const GtkPetWindow&) = delete;
  GtkPetWindow& operator=(const GtkPetWindow&) = delete;

  Rect frame() const override;
  void setFrame(const Rect& frame) override;
  void observeFrameChanges(std::function<void()> changed) override { frameObserver_ = std::move(changed); }
  void orderFrontRegardless() override;
  void orderOut() override;
  void makeKeyAndOrderFront() override;

  GtkWindow* gtkWindow() const override { return GTK_WINDOW(window_); }
  bool isVisible() const override { return gtk_widget_get_visible(window_); }
  // Raises the window and asks the window manager for the keyboard (_NET_ACTIVE_WINDOW),
  // stamped with the server's time when the user's action (a tray item, the page) asks for it.
  void activate() override;

 protected:
  void applyInputShape() override;

 private:
  // Above other windows and on every workspace.
  void askForManners();
  // Asks for the frame last set, in a way window managers honour also for a window they
  // placed before (a position the user chose), mapped or not.
  void requestFrame();
  void configured(const _XEvent& event);
  static GdkFilterReturn windowFilter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  void hostKnown(const XwaylandHost& host);
  void scheduleFollowUpFrame();
  // Called as the window draws a frame, before its pixels go to the X server.
  void drawingFrame();

  const GdkScreens& screens_;
  GtkWidget* window_;
  Rect requested_;               // desktop coordinates
  std::optional<Rect> answered_;  // desktop coordinates, the answer to the last request
  std::optional<Rect> seen_;      // desktop coordinates, the geometry of the last event
  unsigned long requestSerial_ = 0;
  std::function<void()> frameObserver_;
  SourceId pendingNotice_;
  const DisplayBackend backend_;
  FrontStanding standing_ = FrontStanding::KeptAbove;
  InputShapeUpkeep upkeep_;
  std::unique_ptr<XwaylandHostProbe> hostProbe_;
  bool shapeChanged_ = false;  // since the last frame
  SourceId followUp_;          // the next follow-up frame after a change
  std::size_t followUpsDrawn_ = 0;
  unsigned shapeTurn_ = 0;  // the turns the shape took since the region was last set
};

}  // namespace moku::linux_desktop
