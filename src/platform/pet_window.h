#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace moku {

// The one borderless, transparent, always-on-top window that carries the page. It is on
// every workspace, has no taskbar entry and can take keyboard focus.
class PetWindow {
 public:
  virtual ~PetWindow() = default;

  // Where the window really is, in the global coordinates of the current screen layout:
  // the frame last asked for until the window manager has answered, then its answer.
  virtual Rect frame() const = 0;
  // Moves and resizes at once (the web view inside follows). A window manager may answer
  // with another frame.
  virtual void setFrame(const Rect& frame) = 0;
  // Called on the main thread after the window manager gave the window a frame other than
  // the one frame() answered (it placed the window anew on showing it, or moved it).
  virtual void observeFrameChanges(std::function<void()> changed) = 0;

  // true: every click passes through to what lies beneath (an empty input region).
  virtual bool ignoresMouseEvents() const = 0;
  // true: nowhere takes the mouse; false: the whole window does.
  virtual void setIgnoresMouseEvents(bool ignore) = 0;
  // Where the window takes the mouse, in page coordinates (whole pixels): none means the
  // whole window. The desktop itself then sends clicks elsewhere to what lies beneath.
  virtual std::optional<std::vector<Rect>> inputRegion() const = 0;
  virtual void setInputRegion(const std::vector<Rect>& region) = 0;

  // Shows the window without taking focus from another application.
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  // Shows the window, raises it and gives it keyboard focus.
  virtual void makeKeyAndOrderFront() = 0;
};

}  // namespace moku
