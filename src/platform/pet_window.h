#pragma once

#include "platform/geometry.h"

namespace moku {

// The one borderless, transparent, always-on-top window that carries the page. It is on
// every workspace, has no taskbar entry and can take keyboard focus.
class PetWindow {
 public:
  virtual ~PetWindow() = default;

  virtual Rect frame() const = 0;
  // Moves and resizes at once (the web view inside follows).
  virtual void setFrame(const Rect& frame) = 0;

  // true: every click passes through to what lies beneath.
  virtual bool ignoresMouseEvents() const = 0;
  virtual void setIgnoresMouseEvents(bool ignore) = 0;

  // Shows the window without taking focus from another application.
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  // Shows the window, raises it and gives it keyboard focus.
  virtual void makeKeyAndOrderFront() = 0;
};

}  // namespace moku
