#pragma once

#include <functional>
#include <string>
#include <vector>

namespace moku {

struct OpenPanel {
  std::string prompt;   // the confirming button's title
  std::string message;  // what the user is asked to choose
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
};

// A panel for choosing files and folders that does not block: the application and its
// timers go on while it is up.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Shows `panel` and returns at once. `completion` runs once, later, on the main thread:
  // confirmed with the chosen file URIs, or not confirmed (cancelled or closed).
  virtual void begin(const OpenPanel& panel,
                     std::function<void(bool confirmed, const std::vector<std::string>& uris)> completion) = 0;
};

}  // namespace moku
