#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace moku {

struct MessageDialog {
  std::string message;               // the bold first line
  std::string informativeText;       // the text below it
  std::vector<std::string> buttons;  // in order of importance; the first is the default
};

// The shell's own alerts.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog modally and returns once it is closed: the index of the button
  // chosen, none when it was closed some other way. Bringing the application forward
  // first is the caller's business.
  virtual std::optional<std::size_t> runModal(const MessageDialog& dialog) = 0;
};

}  // namespace moku
