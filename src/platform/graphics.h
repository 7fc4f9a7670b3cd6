#pragma once

#include <string>

namespace moku {

// A GPU render node of the machine (on Linux /dev/dri/renderD*), and whether this process
// could open it for reading and writing.
struct RenderNode {
  std::string path;
  bool openable = false;
};

}  // namespace moku
