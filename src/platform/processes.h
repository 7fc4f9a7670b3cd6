#pragma once

#include <string>
#include <vector>

namespace moku {

// Programs the shell starts and leaves to themselves.
class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `program` with `arguments` (argv[1]…, never read by a shell) in a session of its
  // own, with no descriptor of this process (standard input and output on /dev/null), and
  // does not wait for it. false when it could not be started. Callable from any thread.
  virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace moku
