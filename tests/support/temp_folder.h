#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace moku::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative`, creating the folders on the way.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; "" when it cannot be read.
std::string fileContents(const std::filesystem::path& file);
// The names in `folder`, in the order the listing gives them.
std::vector<std::string> folderListing(const std::filesystem::path& folder);

}  // namespace moku::testing
