/*
 * Opens an X connection of its own, selects raw key presses on the root window and lets the main
 * loop call drain() when the connection has data. A query drains too, so both paths update
 * lastPress_, which holds the moment a press was read.
 */
#include "platform/linux/xinput_key_activity.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <glib-unix.h>

#include <cstdio>

namespace moku::linux_desktop {

void XInputKeyActivity::CloseDisplay::operator()(Display* display) const { XCloseDisplay(display); }

XInputKeyActivity::XInputKeyActivity(const std::string& displayName) : lastPress_(Clock::now()) {
  display_.reset(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
  if (!display_) {
    std::fputs("moku: cannot watch typing: the X display did not answer\n", stderr);
    return;
  }
  Display* x = display_.get();
  int event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(x, "XInputExtension", &xinputOpcode_, &event, &error) ||
      XIQueryVersion(x, &major, &minor) != Success) {
    std::fputs("moku: typing goes unnoticed: the X server lacks XInput 2\n", stderr);
    // The empty pointer also tells secondsSinceLastKeyDown() not to drain.
    display_.reset();
    return;
  }

  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawKeyPress);
  XIEventMask selection{XIAllMasterDevices, sizeof mask, mask};
  XISelectEvents(x, DefaultRootWindow(x), &selection, 1);
  // Pushes the selection out of Xlib's buffer, where it could otherwise sit unsent.
  XSync(x, False);

  watch_ = SourceId(g_unix_fd_add(
      ConnectionNumber(x), G_IO_IN,
      +[](int, GIOCondition, gpointer self) -> gboolean {
        static_cast<XInputKeyActivity*>(self)->drain();
        return G_SOURCE_CONTINUE;
      },
      this));
}

XInputKeyActivity::~XInputKeyActivity() = default;

void XInputKeyActivity::drain() {
  Display* x = display_.get();
  // XPending also counts events Xlib has already taken off the socket, for which the descriptor
  // would not wake the loop.
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    // The event's type is enough; its data (which key) is never fetched.
    if (event.xcookie.type == GenericEvent && event.xcookie.extension == xinputOpcode_ &&
        event.xcookie.evtype == XI_RawKeyPress) {
      lastPress_ = Clock::now();
    }
  }
}

double XInputKeyActivity::secondsSinceLastKeyDown() {
  // Draining first counts presses the main loop has not got to yet; without a display the result
  // is the time since construction.
  if (display_) drain();
  return std::chrono::duration<double>(Clock::now() - lastPress_).count();
}

}  // namespace moku::linux_desktop
