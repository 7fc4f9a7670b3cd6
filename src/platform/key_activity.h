#pragma once

namespace moku {

// Whether the user types, anywhere in the session, whichever window has the focus. Which
// key was pressed is never known here.
class KeyActivity {
 public:
  virtual ~KeyActivity() = default;
  // Seconds since a key was last pressed; before the first press, a time that only grows.
  // On the main thread.
  virtual double secondsSinceLastKeyDown() = 0;
};

}  // namespace moku
