#include "platform/linux/x11/xinput_key_activity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdint>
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
  // 2.2 rather than 2.0: a client of XInput 2.0 gets no raw events while another client
  // holds a grab (an open menu, a launcher, a VM viewer), one of 2.1 or later always does.
  int event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(x, "XInputExtension", &xinputOpcode_, &event, &error) ||
      XIQueryVersion(x, &major, &minor) != Success) {
    std::fputs("moku: typing goes unnoticed: the X server lacks XInput 2\n", stderr);
    display_.reset();
    return;
  }

  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawKeyPress);
  XIEventMask selection{XIAllMasterDevices, sizeof mask, mask};
  XISelectEvents(x, DefaultRootWindow(x), &selection, 1);
  anchorServerTime();

  watch_ = SourceId(g_unix_fd_add(
      ConnectionNumber(x), G_IO_IN,
      +[](int, GIOCondition, gpointer self) -> gboolean {
        static_cast<XInputKeyActivity*>(self)->drain();
        return G_SOURCE_CONTINUE;
      },
      this));
}

XInputKeyActivity::~XInputKeyActivity() = default;

// The server's time now, from the notice of a property changed on a window of our own,
// placed on the steady clock: a press read late is then placed when it happened.
void XInputKeyActivity::anchorServerTime() {
  Display* x = display_.get();
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window clock = XCreateWindow(x, DefaultRootWindow(x), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                     CWEventMask, &attributes);
  const Atom name = XInternAtom(x, "_MOKU_SERVER_TIME", False);
  XChangeProperty(x, clock, name, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
  XEvent event;
  XWindowEvent(x, clock, PropertyChangeMask, &event);
  timeline_.anchor(static_cast<std::uint32_t>(event.xproperty.time), Clock::now().time_since_epoch());
  XDestroyWindow(x, clock);
  XSync(x, False);
}

void XInputKeyActivity::drain() {
  Display* x = display_.get();
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.xcookie.type != GenericEvent || event.xcookie.extension != xinputOpcode_ ||
        event.xcookie.evtype != XI_RawKeyPress) {
      continue;
    }
    const auto readAt = Clock::now().time_since_epoch();
    auto pressedAt = readAt;
    // Only the event's time is read; which key it was is never looked at.
    if (XGetEventData(x, &event.xcookie)) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      pressedAt = timeline_.happenedAt(static_cast<std::uint32_t>(raw->time), readAt);
      XFreeEventData(x, &event.xcookie);
    }
    lastPress_ = std::max(lastPress_, Clock::time_point(std::chrono::duration_cast<Clock::duration>(pressedAt)));
  }
}

double XInputKeyActivity::secondsSinceLastKeyDown() {
  if (display_) drain();
  return std::chrono::duration<double>(Clock::now() - lastPress_).count();
}

}  // namespace moku::linux_desktop
