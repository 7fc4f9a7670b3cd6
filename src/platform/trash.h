#pragma once

#include <filesystem>

namespace moku {

// The desktop's Trash, from which the user can put items back.
class Trash {
 public:
  virtual ~Trash() = default;
  // Moves one file or folder (as a whole) to the Trash; false when it stayed where it was.
  // Never deletes anything instead.
  virtual bool trashItem(const std::filesystem::path& item) = 0;
};

}  // namespace moku
