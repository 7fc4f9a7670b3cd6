#pragma once

#include "platform/processes.h"

namespace moku::linux_desktop {

// posix_spawn with a new session and every descriptor above the standard three closed.
class PosixProcesses : public Processes {
 public:
  bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override;
};

}  // namespace moku::linux_desktop
