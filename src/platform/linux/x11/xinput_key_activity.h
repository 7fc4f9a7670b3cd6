#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/key_activity.h"
#include "platform/linux/glib_handles.h"
#include "platform/readers/server_time.h"

typedef struct _XDisplay Display;

namespace moku::linux_desktop {

// Key presses anywhere on the X display, from XInput 2's raw events on the root window
// (every keyboard, whichever window has the focus, also while another client holds a
// grab), over a connection of its own that the main loop watches. Only the moment of a
// press is kept, as the server stamped it, never the key.
class XInputKeyActivity : public KeyActivity {
 public:
  // `displayName`: the display the program shows on. Without XInput 2 it says so once on
  // standard error and never sees a press.
  explicit XInputKeyActivity(const std::string& displayName);
  ~XInputKeyActivity() override;
  XInputKeyActivity(const XInputKeyActivity&) = delete;
  XInputKeyActivity& operator=(const XInputKeyActivity&) = delete;

  double secondsSinceLastKeyDown() override;

  // Whether presses can be seen at all.
  bool watching() const { return display_ != nullptr; }

 private:
  using Clock = std::chrono::steady_clock;
  struct CloseDisplay {
    void operator()(Display* display) const;
  };

  // Reads every event the server has sent so far.
  void drain();
  void anchorServerTime();

  std::unique_ptr<Display, CloseDisplay> display_;
  int xinputOpcode_ = 0;
  SourceId watch_;
  Clock::time_point lastPress_;  // the start, until a key is pressed
  ServerTimeline timeline_;
};

}  // namespace moku::linux_desktop
